// The worker's stop conditions (a number of runs, a running time, a clock time), its
// end reason and the run's history line.
#include <QTime>

#include <cmath>

#include "core/engine/automation_worker.h"
#include "core/engine/run_values.h"
#include "core/history/run_history.h"
#include "core/log/log.h"

namespace kestrow {

namespace {

using settings::Reader;
namespace keys = settings::keys;

// Seconds from `now` to the next `at` on the wall clock: later today, else tomorrow.
// A run started at 22:59 with a stop at 23:00 stops within the minute; one started at
// 23:01 runs until 23:00 the next day.
double seconds_until(const QTime& at, const QDateTime& now) {
    QDateTime next(now.date(), at);
    if (next <= now) next = next.addDays(1);
    return static_cast<double>(now.msecsTo(next)) / 1000.0;
}

}  // namespace

void AutomationWorker::set_time_limit(double seconds) {
    time_limit_.store(seconds > 0 && std::isfinite(seconds) ? seconds : 0.0);
    time_limit_set_.store(true);
}

void AutomationWorker::set_history_file(std::optional<std::filesystem::path> file) {
    history_file_ = std::move(file);
}

cv::Mat AutomationWorker::last_frame() const {
    std::lock_guard lock(report_mutex_);
    return last_frame_;
}

void AutomationWorker::keep_frame(const cv::Mat& frame) {
    // A shared reference, not a copy: nothing writes into a captured frame after it
    // was captured, and the next capture makes a new one.
    std::lock_guard lock(report_mutex_);
    last_frame_ = frame;
}

// The run's clock stands still while the run is paused, so its time since the start is
// the time spent running.
double AutomationWorker::active_seconds() const {
    if (!running_.load()) return 0.0;
    return std::max(0.0, clock_->now() - started_at_.load());
}

void AutomationWorker::read_stop_conditions() {
    started_at_.store(clock_->now());
    started_wall_ = QDateTime::currentDateTime();
    running_.store(true);
    // The command line's --max-runs and --seconds replace the document's limits; the
    // window takes them from the document.
    if (!run_limit_set_.load()) {
        const auto runs = settings::value<long long>(*cfg, keys::STOP_MAX_RUNS, Reader::Run);
        run_limit_.store(static_cast<int>(std::clamp<long long>(runs, 0, 1 << 30)));
    }
    if (!time_limit_set_.load()) {
        const double minutes = settings::value<double>(*cfg, keys::STOP_MAX_MINUTES, Reader::Run);
        time_limit_.store(minutes > 0 && std::isfinite(minutes) ? minutes * 60.0 : 0.0);
    }
    stop_at_deadline_.reset();
    stop_at_text_ = settings::value<std::string>(*cfg, keys::STOP_AT, Reader::Run);
    if (!stop_at_text_.empty()) {
        const QTime at = QTime::fromString(QString::fromStdString(stop_at_text_), QStringLiteral("HH:mm"));
        if (at.isValid()) {
            stop_at_deadline_ = started_at_.load() + seconds_until(at, started_wall_);
        } else {
            log_warning("停止时间 {} 不是 HH:MM，已忽略", stop_at_text_);
        }
    }
    if (run_limit_.load() > 0) log_info("停止条件: 完成 {} 局后停止", run_limit_.load());
    if (time_limit_.load() > 0) log_info("停止条件: 运行 {} 秒后停止", time_limit_.load());
    if (stop_at_deadline_) log_info("停止条件: {} 停止", stop_at_text_);
}

bool AutomationWorker::stop_condition_reached() {
    const double limit = time_limit_.load();
    std::string text;
    if (limit > 0 && active_seconds() >= limit) {
        text = fmt::format("已运行 {} 秒，停止运行", limit);
    } else if (stop_at_deadline_ && clock_->now() >= *stop_at_deadline_) {
        text = fmt::format("已到停止时间 {}，停止运行", stop_at_text_);
    } else {
        return false;
    }
    log_info("{}", text);
    emit run_ended(QStringLiteral("finished"), QString::fromStdString(text));
    request_stop(engine::RunEnd::TimeLimit);
    return true;
}

// Checked on the detected screen of a Zero System turn: the main menu lies between two
// runs, so a run that was entered is played to its end before the run stops.
bool AutomationWorker::run_limit_reached(GameState state) {
    const int limit = run_limit_.load();
    if (limit <= 0 || state != GameState::MAIN_MENU || run_->stats["runs"] < limit) return false;
    const std::string text = fmt::format("已完成 {} 轮，回到主界面，停止运行", run_->stats["runs"]);
    log_info("{}", text);
    emit run_ended(QStringLiteral("finished"), QString::fromStdString(text));
    request_stop(engine::RunEnd::RunLimit);
    return true;
}

void AutomationWorker::record_history() {
    const double seconds = active_seconds();
    running_.store(false);
    if (!history_file_) return;
    history::RunRecord record;
    record.start = started_wall_.isValid() ? started_wall_ : QDateTime::currentDateTime();
    record.end = QDateTime::currentDateTime();
    record.seconds = started_wall_.isValid() ? static_cast<qint64>(seconds) : 0;
    // A loop left otherwise than by a stop (none is known) ends as stopped.
    const engine::RunEnd end = end_reason();
    record.ended =
        std::string(engine::run_end_key(end == engine::RunEnd::Running ? engine::RunEnd::Stopped : end));
    record.mission = settings::value<std::string>(*cfg, keys::MISSION, Reader::Run);
    std::map<std::string, int> stats;
    {
        std::lock_guard lock(report_mutex_);
        stats = published_stats_;
    }
    auto count = [&](const char* key) {
        const auto it = stats.find(key);
        return it == stats.end() ? 0 : it->second;
    };
    record.runs = count("runs");
    record.battles = count("battles");
    record.events = count("events");
    record.recoveries = count("recoveries");
    record.attempts = count("attempts");
    history::append(*history_file_, record);
}

}  // namespace kestrow
