#include "core/log/log.h"

#include <ctime>
#include <iostream>
#include <mutex>
#include <string>
#include <type_traits>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>

#include "core/config/paths.h"
#include "core/system/system.h"

namespace kestrow {
namespace {

std::tm local_time(std::chrono::system_clock::time_point time) {
    return sys::local_time(std::chrono::system_clock::to_time_t(time));
}

// The file sink's name in the type spdlog was built to take: UTF-16 where it takes wide
// names (the Windows build, whose ANSI code page cannot spell a folder such as
// C:\Users\张三\Kestrow), UTF-8 otherwise.
template <typename FileName = spdlog::filename_t>
FileName sink_file_name(const std::filesystem::path& path) {
    if constexpr (std::is_same_v<FileName, std::wstring>)
        return path.wstring();
    else
        return path_to_utf8(path);
}

LogLevel level_of(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
        case spdlog::level::debug:
            return LogLevel::Debug;
        case spdlog::level::info:
            return LogLevel::Info;
        case spdlog::level::warn:
            return LogLevel::Warning;
        // Takes in err and critical, as LogLevel has nothing above Error.
        default:
            return LogLevel::Error;
    }
}

std::string_view level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "DEBUG";
        case LogLevel::Info:
            return "INFO";
        case LogLevel::Warning:
            return "WARNING";
        case LogLevel::Error:
            return "ERROR";
    }
    return "INFO";
}

// spdlog formatter that produces our line plus a line break.
class LineFormatter : public spdlog::formatter {
  public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        // The payload is passed with its length, as a view need not end in a null character.
        auto line = format_line(msg.time, level_of(msg.level),
                                std::string_view(msg.payload.data(), msg.payload.size()));
        dest.append(line.data(), line.data() + line.size());
        dest.push_back('\n');
    }
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(); }
};

// Adapts a LineSink to spdlog. base_sink's mutex keeps one record at a time.
class LineSinkAdapter : public spdlog::sinks::base_sink<std::mutex> {
  public:
    explicit LineSinkAdapter(std::shared_ptr<LineSink> target) : target_(std::move(target)) {}
    const std::shared_ptr<LineSink>& target() const { return target_; }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        try {
            // The line is built here without a line break, so a formatter set on this sink has no
            // effect.
            auto line = format_line(msg.time, level_of(msg.level),
                                    std::string_view(msg.payload.data(), msg.payload.size()));
            target_->on_line(line, static_cast<int>(level_of(msg.level)), is_state_line(line));
        } catch (const std::exception& e) {
            // Goes to standard error and not to the logger: this thread holds the sink locks, and
            // logging from here would try to take them again.
            std::cerr << "log sink failed: " << e.what() << '\n';
        }
    }
    // Nothing is buffered; each line has been handed over by the time sink_it_ returns.
    void flush_() override {}

  private:
    std::shared_ptr<LineSink> target_;
};

// The log file's sink. A write that fails (the disk full, the medium gone) never reaches
// the logger: spdlog would report it on standard error for every record, once a second for
// as long as the disk stays full, and the sinks after the file would miss that record. The
// first failure is reported once; later records are still tried, so the file takes lines
// again once there is room.
class LogFileSink : public spdlog::sinks::base_sink<std::mutex> {
  public:
    explicit LogFileSink(std::shared_ptr<spdlog::sinks::basic_file_sink_st> file) : file_(std::move(file)) {
        file_->set_formatter(std::make_unique<LineFormatter>());
    }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        try {
            file_->log(msg);
        } catch (const std::exception& e) {
            report(e);
        }
    }
    void flush_() override {
        try {
            file_->flush();
        } catch (const std::exception& e) {
            report(e);
        }
    }

  private:
    void report(const std::exception& e) {
        if (reported_) return;
        reported_ = true;
        std::cerr << "Kestrow: writing the log file failed: " << e.what()
                  << " (logging goes on; the file misses the lines it cannot take)\n";
    }
    std::shared_ptr<spdlog::sinks::basic_file_sink_st> file_;
    bool reported_ = false;
};

// The logger's one sink, which hands every record to the sinks of the moment. spdlog's
// logger walks its own sink list without a lock, so that list never changes; this
// sink's list changes under the same lock its records are written under, so a sink
// can be added or removed while other threads log, and a removed sink gets no record
// once its removal has returned.
class RoutingSink : public spdlog::sinks::dist_sink<std::mutex> {
  public:
    template <class Pred>
    void remove_if(Pred pred) {
        std::lock_guard lock(mutex_);
        // sinks_ may be touched only under mutex_, which dist_sink also holds while it passes a
        // record on.
        std::erase_if(sinks_, pred);
    }
};

const std::shared_ptr<RoutingSink>& routing_sink() {
    // Initialising a local static is thread-safe, and it lets code that logs during static
    // initialisation find a finished sink.
    static const auto sink = std::make_shared<RoutingSink>();
    return sink;
}

std::shared_ptr<spdlog::logger> make_logger() {
    auto log = std::make_shared<spdlog::logger>("kestrow", routing_sink());
    log->set_level(spdlog::level::debug);
    // Equal to the logger's level, so each accepted record is flushed at once and the file is
    // current even if the process dies right after.
    log->flush_on(spdlog::level::debug);
    return log;
}

std::shared_ptr<spdlog::logger>& global_logger() {
    static std::shared_ptr<spdlog::logger> log = make_logger();
    return log;
}

}  // namespace

bool is_state_line(std::string_view line) {
    // A case-sensitive search over the whole text; the marker may stand anywhere in the line.
    return line.find("状态") != std::string_view::npos || line.find("State:") != std::string_view::npos;
}

std::string format_line(std::chrono::system_clock::time_point time, LogLevel level,
                        std::string_view message) {
    std::tm tm = local_time(time);
    return fmt::format("[{:02}:{:02}:{:02}] {} {}", tm.tm_hour, tm.tm_min, tm.tm_sec, level_name(level),
                       message);
}

spdlog::logger& logger() {
    return *global_logger();
}

std::optional<std::filesystem::path> install_logging(std::shared_ptr<LineSink> handler,
                                                     const std::filesystem::path& logs_dir) {
    std::vector<spdlog::sink_ptr> sinks;
    if (handler) sinks.push_back(std::make_shared<LineSinkAdapter>(std::move(handler)));
    global_logger()->set_level(spdlog::level::debug);

    const auto dir = logs_dir.empty() ? LOGS_DIR() : logs_dir;
    std::tm tm = local_time(std::chrono::system_clock::now());
    auto path = dir / fmt::format("kestrow_{:04}{:02}{:02}_{:02}{:02}{:02}.log", tm.tm_year + 1900,
                                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::optional<std::filesystem::path> opened;
    try {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        auto opened_file = std::make_shared<spdlog::sinks::basic_file_sink_st>(sink_file_name(path), false);
        auto file = std::make_shared<LogFileSink>(std::move(opened_file));
        file->set_level(spdlog::level::debug);
        sinks.push_back(std::move(file));
        opened = path;
    } catch (const std::exception& e) {
        std::cerr << "Kestrow: cannot write the log file " << path_to_utf8(path) << ": " << e.what()
                  << " (logging goes on without it)\n";
    }
    routing_sink()->set_sinks(std::move(sinks));
    return opened;
}

void attach_line_sink(const std::shared_ptr<LineSink>& sink) {
    // Each call adds its own adapter, so a sink attached twice receives each line twice.
    routing_sink()->add_sink(std::make_shared<LineSinkAdapter>(sink));
}

// Must not be called from within on_line(): that thread already holds the routing sink's mutex,
// which is not recursive.
void detach_line_sink(const std::shared_ptr<LineSink>& sink) {
    // Adapters are matched by the identity of the sink they wrap, so one call removes every
    // adapter for it. The file sink fails the cast and stays.
    routing_sink()->remove_if([&](const spdlog::sink_ptr& s) {
        auto adapter = std::dynamic_pointer_cast<LineSinkAdapter>(s);
        return adapter && adapter->target() == sink;
    });
}

}  // namespace kestrow
