#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "tools/gamesim/game.h"

// The event log: one JSON object per line, flushed at once so that a test can
// read it while the simulator runs.
namespace kestrow::gamesim {

class EventLog {
  public:
    // "-" writes to standard output. False when the file can't be opened.
    bool open(const std::string& path);
    void write(const Json& event);
    bool is_open() const { return file_ != nullptr; }

  private:
    struct Closer {
        void operator()(std::FILE* f) const {
            if (f && f != stdout) std::fclose(f);
        }
    };
    std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace kestrow::gamesim
