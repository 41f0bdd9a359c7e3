#include "core/engine/progress_watchdog.h"

#include <QDateTime>

#include <cmath>
#include <filesystem>
#include <system_error>

#include <opencv2/imgproc.hpp>

#include "core/config/paths.h"
#include "core/config/settings_table.h"
#include "core/log/log.h"
#include "core/matcher/image_io.h"

namespace kestrow::engine {

namespace {

using settings::Reader;
constexpr settings::Key kStuckSecondsKey = settings::keys::WATCHDOG_STUCK_SECONDS;
constexpr settings::Key kRestartPackageKey = settings::keys::WATCHDOG_RESTART_PACKAGE;

std::string_view state_text(std::optional<GameState> state) {
    return state ? value(*state) : std::string_view("无");
}

}  // namespace

WatchdogSettings read_watchdog_settings(const Document& cfg) {
    WatchdogSettings settings;

    const auto seconds = settings::stored(cfg, kStuckSecondsKey);
    if (seconds && settings::accepts(kStuckSecondsKey, *seconds)) {
        settings.stuck_seconds = seconds->get<double>();
    } else {
        const double def = settings::default_value<double>(kStuckSecondsKey, Reader::Watchdog);
        if (seconds) log_warning("配置项 {} 不是非负数字，使用默认值 {}", kStuckSecondsKey.text(), def);
        settings.stuck_seconds = def;
    }

    settings.restart_package = settings::value<std::string>(cfg, kRestartPackageKey, Reader::Watchdog);
    const auto package = settings::stored(cfg, kRestartPackageKey);
    if (package && !package->is_string())
        log_warning("配置项 {} 不是文本，使用默认值（空）", kRestartPackageKey.text());
    if (auto why = settings::refusal(kRestartPackageKey, Json(settings.restart_package))) {
        log_error("配置项 {} 不是有效的安卓包名（{}；应如 com.example.game），卡住时不会重启游戏",
                  kRestartPackageKey.text(), *why);
        settings.package_problem = std::move(*why);
        settings.restart_package.clear();
    }
    return settings;
}

// ---- ProgressWatchdog ----

ProgressWatchdog::ProgressWatchdog(double stuck_seconds, double now)
    : stuck_seconds_(stuck_seconds), last_progress_(now), alarm_base_(now) {}

void ProgressWatchdog::reset(double now) {
    last_progress_ = now;
    alarm_base_ = now;
    alarms_ = 0;
    reference_.release();
    last_state_.reset();
}

ProgressWatchdog::Alarm ProgressWatchdog::observe(const cv::Mat& frame, std::optional<GameState> state,
                                                  double now) {
    if (stuck_seconds_ <= 0) return Alarm::None;
    cv::Mat thumb = thumbnail(frame);
    const bool progress =
        reference_.empty() || state != last_state_ || changed_cells(thumb, reference_) >= kVisibleCells;
    last_state_ = state;
    if (progress) {
        reference_ = std::move(thumb);
        last_progress_ = now;
        alarm_base_ = now;
        alarms_ = 0;
        return Alarm::None;
    }
    // Two alarms at most: after the second the run restarts the game (reset) or ends.
    if (alarms_ >= 2 || now - alarm_base_ < stuck_seconds_) return Alarm::None;
    ++alarms_;
    alarm_base_ = now;
    return alarms_ == 1 ? Alarm::Stuck : Alarm::StillStuck;
}

int ProgressWatchdog::still_seconds(double now) const {
    return static_cast<int>(std::floor(now - last_progress_));
}

cv::Mat ProgressWatchdog::thumbnail(const cv::Mat& frame) {
    if (frame.empty()) return {};
    // In floating point, so a cell's mean keeps its fraction of a grey level.
    cv::Mat grey;
    to_gray(frame).convertTo(grey, CV_32F);
    cv::Mat small;
    cv::resize(grey, small, cv::Size(kThumbWidth, kThumbHeight), 0, 0, cv::INTER_AREA);
    return small;
}

int ProgressWatchdog::changed_cells(const cv::Mat& thumb_a, const cv::Mat& thumb_b) {
    // A missing frame against a real one is as different as it gets.
    if (thumb_a.empty() || thumb_b.empty() || thumb_a.size() != thumb_b.size())
        return kThumbWidth * kThumbHeight;
    cv::Mat diff;
    cv::absdiff(thumb_a, thumb_b, diff);
    return cv::countNonZero(diff >= kCellChange);
}

// ---- StuckResponder ----

StuckResponder::StuckResponder(WatchdogSettings settings, StuckHooks hooks, const Clock& clock)
    : settings_(std::move(settings)),
      hooks_(std::move(hooks)),
      clock_(clock),
      watchdog_(settings_.stuck_seconds, clock.now()) {}

bool StuckResponder::on_turn(const cv::Mat& frame, std::optional<GameState> state) {
    const double now = clock_.now();
    switch (watchdog_.observe(frame, state, now)) {
        case ProgressWatchdog::Alarm::None:
            return false;
        case ProgressWatchdog::Alarm::Stuck:
            warn(frame, state, watchdog_.still_seconds(now));
            return true;
        case ProgressWatchdog::Alarm::StillStuck:
            recover(state, watchdog_.still_seconds(now));
            return true;
    }
    return false;
}

// The modes of a visit (buff follow-up, codex synthesis, fallback retreat, the retreat
// deadline) are the usual reason a run waits for a screen that never comes: they go,
// and the action table gets the screen as it is.
void StuckResponder::warn(const cv::Mat& frame, std::optional<GameState> state, int seconds) {
    log_warning("运行卡住: 状态 {} 已 {} 秒没有变化，已清除当前模式", state_text(state), seconds);
    if (auto path = save_stuck_picture(frame)) log_info("已保存 {}", *path);
    if (hooks_.clear_visit_flags) hooks_.clear_visit_flags();
    if (hooks_.count_recovery) hooks_.count_recovery();
}

void StuckResponder::recover(std::optional<GameState> state, int seconds) {
    if (hooks_.restart_app && !settings_.restart_package.empty()) {
        log_info("运行仍然卡住: 状态 {} 已 {} 秒没有变化，重启游戏 {}", state_text(state), seconds,
                 settings_.restart_package);
        hooks_.restart_app(settings_.restart_package);
        log_info("游戏已重启，继续运行");
        if (hooks_.clear_visit_flags) hooks_.clear_visit_flags();
        if (hooks_.count_recovery) hooks_.count_recovery();
        // Counted from the end of the restart: the game's own start-up is no stuck time.
        watchdog_.reset(clock_.now());
        return;
    }
    const std::string why = !hooks_.restart_app ? "目标不是 ADB 设备"
                            : settings_.package_problem.empty()
                                ? "未设置 watchdog.restart_package"
                                : "watchdog.restart_package 无效: " + settings_.package_problem;
    const std::string text = fmt::format("运行卡住: 状态 {} 已 {} 秒没有变化，无法重启游戏（{}），结束运行",
                                         state_text(state), seconds, why);
    log_error("{}", text);
    if (hooks_.end_run) hooks_.end_run(text);
}

std::optional<std::string> save_stuck_picture(const cv::Mat& frame) {
    const std::filesystem::path dir = DEBUG_DIR();
    const std::string name =
        "stuck_" + QDateTime::currentDateTime().toString("yyyyMMdd_HHmmss").toStdString() + ".png";
    const std::filesystem::path path = dir / name;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !imwrite_unicode(path, frame)) {
        log_warning("无法保存卡住画面 {}", path_to_utf8(path));
        return std::nullopt;
    }
    return path_to_utf8(path);
}

}  // namespace kestrow::engine
