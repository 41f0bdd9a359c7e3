#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

// The process-wide logger. Every record becomes one line "[HH:MM:SS] LEVEL message"
// and goes to every attached sink: the file sink of this start and a line sink that
// a front-end (the Run page, the command-line companion) implements.
namespace kestrow {

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40 };

// What a front-end implements to receive formatted lines. Called from any thread
// that logs, one record at a time; an implementation must not touch widgets.
class LineSink {
  public:
    virtual ~LineSink() = default;
    virtual void on_line(const std::string& line, int levelno, bool is_state) = 0;
};

// True for a line that reports a state ("状态" or "State:").
bool is_state_line(std::string_view line);

// "[HH:MM:SS] LEVEL message" for a record made at `time`.
std::string format_line(std::chrono::system_clock::time_point time, LogLevel level, std::string_view message);

// Replaces every sink of the process-wide logger by `handler` (may be null) and a
// new log file in `logs_dir` (LOGS_DIR when empty). Returns the file's path, or
// nothing when the file could not be opened; then the other sink stays and the
// failure is reported once on standard error.
std::optional<std::filesystem::path> install_logging(std::shared_ptr<LineSink> handler,
                                                     const std::filesystem::path& logs_dir = {});

// Adds or removes one line sink without touching the others (tests, tools).
void attach_line_sink(const std::shared_ptr<LineSink>& sink);
void detach_line_sink(const std::shared_ptr<LineSink>& sink);

// The process-wide logger, at DEBUG.
spdlog::logger& logger();

template <class... Args>
void log_debug(fmt::format_string<Args...> format, Args&&... args) {
    logger().debug(format, std::forward<Args>(args)...);
}
template <class... Args>
void log_info(fmt::format_string<Args...> format, Args&&... args) {
    logger().info(format, std::forward<Args>(args)...);
}
template <class... Args>
void log_warning(fmt::format_string<Args...> format, Args&&... args) {
    logger().warn(format, std::forward<Args>(args)...);
}
template <class... Args>
void log_error(fmt::format_string<Args...> format, Args&&... args) {
    logger().error(format, std::forward<Args>(args)...);
}

}  // namespace kestrow
