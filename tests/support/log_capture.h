#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/log/log.h"

namespace kestrow::test {

struct CapturedLine {
    std::string line;
    int levelno;
    bool is_state;
};

// Attaches a line sink for its lifetime and keeps every line it receives.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedLine> lines() const;
    // The messages without the "[HH:MM:SS] " time stamp, e.g. "WARNING text".
    std::vector<std::string> messages() const;
    bool contains(const std::string& fragment) const;
    std::size_t count(const std::string& fragment) const;
    void clear();

  private:
    class Sink;
    std::shared_ptr<Sink> sink_;
};

}  // namespace kestrow::test
