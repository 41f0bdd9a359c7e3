#include "tests/support/log_capture.h"

namespace kestrow::test {

class LogCapture::Sink : public LineSink {
  public:
    void on_line(const std::string& line, int levelno, bool is_state) override {
        std::lock_guard lock(mutex);
        lines.push_back({line, levelno, is_state});
    }
    mutable std::mutex mutex;
    std::vector<CapturedLine> lines;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) {
    attach_line_sink(sink_);
}
LogCapture::~LogCapture() {
    detach_line_sink(sink_);
}

std::vector<CapturedLine> LogCapture::lines() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->lines;
}

std::vector<std::string> LogCapture::messages() const {
    std::vector<std::string> out;
    for (const auto& l : lines())
        out.push_back(l.line.size() > 11 ? l.line.substr(11) : l.line);
    return out;
}

bool LogCapture::contains(const std::string& fragment) const {
    return count(fragment) > 0;
}

std::size_t LogCapture::count(const std::string& fragment) const {
    std::size_t n = 0;
    for (const auto& l : lines())
        if (l.line.find(fragment) != std::string::npos) ++n;
    return n;
}

void LogCapture::clear() {
    std::lock_guard lock(sink_->mutex);
    sink_->lines.clear();
}

}  // namespace kestrow::test
