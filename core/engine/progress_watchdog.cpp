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

// A number of the watchdog's section: the stored value when the key's check takes it,
// else the default, with a warning when a value was there.
double watchdog_number(const Document& cfg, const settings::Key& key, const char* what) {
    const auto stored = settings::stored(cfg, key);
    if (stored && settings::accepts(key, *stored)) return stored->get<double>();
    const double def = settings::default_value<double>(key, Reader::Watchdog);
    if (stored) log_warning("配置项 {} 不是{}，使用默认值 {}", key.text(), what, def);
    return def;
}

}  // namespace

WatchdogSettings read_watchdog_settings(const Document& cfg) {
    namespace keys = settings::keys;
    WatchdogSettings settings;
    settings.stuck_seconds = watchdog_number(cfg, kStuckSecondsKey, "非负数字");
    settings.battle_seconds = watchdog_number(cfg, keys::WATCHDOG_BATTLE_SECONDS, "非负数字");
    settings.loading_seconds = watchdog_number(cfg, keys::WATCHDOG_LOADING_SECONDS, "非负数字");
    settings.max_restarts =
        static_cast<int>(watchdog_number(cfg, keys::WATCHDOG_MAX_RESTARTS, "0 到 1000 的整数"));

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

ProgressWatchdog::ProgressWatchdog(const WatchdogSettings& limits, double now)
    : limits_(limits), last_progress_(now), alarm_base_(now), visit_since_(now) {}

ProgressWatchdog::ProgressWatchdog(double stuck_seconds, double now)
    : ProgressWatchdog(WatchdogSettings{stuck_seconds}, now) {}

void ProgressWatchdog::reset(double now) {
    last_progress_ = now;
    alarm_base_ = now;
    visit_since_ = now;
    clicked_in_visit_ = false;
    alarms_ = 0;
    reference_.release();
    last_state_.reset();
}

void ProgressWatchdog::progress(cv::Mat thumb, double now) {
    reference_ = std::move(thumb);
    last_progress_ = now;
    alarm_base_ = now;
    alarms_ = 0;
}

double ProgressWatchdog::screen_limit(std::optional<GameState> state) const {
    return state == GameState::COMBAT ? limits_.battle_seconds : limits_.loading_seconds;
}

ProgressWatchdog::Alarm ProgressWatchdog::observe(const cv::Mat& frame, std::optional<GameState> state,
                                                  bool clicked, double now) {
    if (limits_.stuck_seconds <= 0) return Alarm::None;
    cv::Mat thumb = thumbnail(frame);
    if (reference_.empty() || state != last_state_) {
        // A new screen. The clicks since the last look were the last screen's.
        last_state_ = state;
        visit_since_ = now;
        clicked_in_visit_ = false;
        progress(std::move(thumb), now);
        return Alarm::None;
    }
    if (clicked) clicked_in_visit_ = true;
    const bool moving_counts = !clicked_in_visit_ && now - visit_since_ < screen_limit(state);
    if (moving_counts && changed_cells(thumb, reference_) >= kVisibleCells) {
        progress(std::move(thumb), now);
        return Alarm::None;
    }
    // Two alarms at most: after the second the run restarts the game (reset) or ends.
    if (alarms_ >= 2) return Alarm::None;
    const bool still_too_long = now - alarm_base_ >= limits_.stuck_seconds;
    const bool moved_too_long =
        alarms_ == 0 && !clicked_in_visit_ && now - visit_since_ >= screen_limit(state);
    if (!still_too_long && !moved_too_long) return Alarm::None;
    if (alarms_ == 0) alarm_from_limit_ = !still_too_long;
    ++alarms_;
    alarm_base_ = now;
    return alarms_ == 1 ? Alarm::Stuck : Alarm::StillStuck;
}

int ProgressWatchdog::still_seconds(double now) const {
    return static_cast<int>(std::floor(now - last_progress_));
}

int ProgressWatchdog::visit_seconds(double now) const {
    return static_cast<int>(std::floor(now - visit_since_));
}

cv::Mat ProgressWatchdog::thumbnail(const cv::Mat& frame) {
    if (frame.empty()) return {};
    // In floating point, so a cell's mean keeps its fraction of a grey level.
    cv::Mat grey;
    to_gray(frame).convertTo(grey, CV_32F);
    cv::Mat small;
    // Area interpolation makes each cell the mean of the pixels it covers, so a few noisy pixels
    // hardly move it. Frames of different sizes also become comparable.
    cv::resize(grey, small, cv::Size(kThumbWidth, kThumbHeight), 0, 0, cv::INTER_AREA);
    return small;
}

int ProgressWatchdog::changed_cells(const cv::Mat& thumb_a, const cv::Mat& thumb_b) {
    // A missing frame against a real one is as different as it gets.
    if (thumb_a.empty() || thumb_b.empty() || thumb_a.size() != thumb_b.size())
        return kThumbWidth * kThumbHeight;
    cv::Mat diff;
    cv::absdiff(thumb_a, thumb_b, diff);
    // The comparison yields a mask, so this counts the cells that changed enough, not how much
    // they changed.
    return cv::countNonZero(diff >= kCellChange);
}

// ---- StuckResponder ----

StuckResponder::StuckResponder(WatchdogSettings settings, StuckHooks hooks, const Clock& clock)
    : settings_(std::move(settings)),
      hooks_(std::move(hooks)),
      clock_(clock),
      watchdog_(settings_, clock.now()) {}

bool StuckResponder::on_turn(const cv::Mat& frame, std::optional<GameState> state, bool clicked) {
    const double now = clock_.now();
    switch (watchdog_.observe(frame, state, clicked, now)) {
        case ProgressWatchdog::Alarm::None:
            return false;
        case ProgressWatchdog::Alarm::Stuck:
            warn(frame, state);
            return true;
        case ProgressWatchdog::Alarm::StillStuck:
            recover(state);
            return true;
    }
    return false;
}

// The modes of a visit (buff follow-up, codex synthesis, fallback retreat, the retreat
// deadline) are the usual reason a run waits for a screen that never comes: they go,
// and the action table gets the screen as it is.
void StuckResponder::warn(const cv::Mat& frame, std::optional<GameState> state) {
    const double now = clock_.now();
    if (watchdog_.alarm_from_limit()) {
        log_warning("运行卡住: 状态 {} 已持续 {} 秒，超过该画面的上限 {:.0f} 秒，已清除当前模式",
                    state_text(state), watchdog_.visit_seconds(now), watchdog_.screen_limit(state));
    } else {
        log_warning("运行卡住: 状态 {} 已 {} 秒没有变化，已清除当前模式", state_text(state),
                    watchdog_.still_seconds(now));
    }
    if (auto path = save_stuck_picture(frame)) log_info("已保存 {}", *path);
    if (hooks_.clear_visit_flags) hooks_.clear_visit_flags();
    if (hooks_.count_recovery) hooks_.count_recovery();
}

void StuckResponder::recover(std::optional<GameState> state) {
    const int seconds = watchdog_.still_seconds(clock_.now());
    if (!hooks_.restart_app || settings_.restart_package.empty()) {
        const std::string why = !hooks_.restart_app ? "目标不是 ADB 设备"
                                : settings_.package_problem.empty()
                                    ? "未设置 watchdog.restart_package"
                                    : "watchdog.restart_package 无效: " + settings_.package_problem;
        end(fmt::format("运行卡住: 状态 {} 已 {} 秒没有变化，无法重启游戏（{}），结束运行", state_text(state),
                        seconds, why));
        return;
    }
    if (restarts_in_a_row_ >= settings_.max_restarts) {
        end(fmt::format("运行卡住: 已连续重启游戏 {} 次，其间没有完成一局，结束运行", restarts_in_a_row_));
        return;
    }
    ++restarts_in_a_row_;
    log_info("运行仍然卡住: 状态 {} 已 {} 秒没有变化，重启游戏 {}（第 {}/{} 次）", state_text(state), seconds,
             settings_.restart_package, restarts_in_a_row_, settings_.max_restarts);
    const bool restarted = hooks_.restart_app(settings_.restart_package);
    if (restarted) {
        const std::string text =
            fmt::format("游戏已重启（第 {}/{} 次），继续运行", restarts_in_a_row_, settings_.max_restarts);
        log_info("{}", text);
        if (hooks_.notice) hooks_.notice("restarted", text);
    } else {
        const std::string text =
            fmt::format("重启游戏 {} 未成功（第 {}/{} 次），继续等待", settings_.restart_package,
                        restarts_in_a_row_, settings_.max_restarts);
        log_error("{}", text);
        if (hooks_.notice) hooks_.notice("restart_failed", text);
    }
    if (hooks_.clear_visit_flags) hooks_.clear_visit_flags();
    if (hooks_.count_recovery) hooks_.count_recovery();
    // Counted from the end of the restart: the game's own start-up is no stuck time.
    watchdog_.reset(clock_.now());
}

void StuckResponder::end(const std::string& text) {
    log_error("{}", text);
    if (hooks_.end_run) hooks_.end_run(text);
}

std::optional<std::string> save_stuck_picture(const cv::Mat& frame) {
    const std::filesystem::path dir = DEBUG_DIR();
    const std::string name =
        "stuck_" + QDateTime::currentDateTime().toString("yyyyMMdd_HHmmss").toStdString() + ".png";
    const std::filesystem::path path = dir / name;
    std::error_code ec;
    // The error code turns a failure into the warning below instead of an exception; a folder that
    // already exists is no error.
    std::filesystem::create_directories(dir, ec);
    if (ec || !imwrite_unicode(path, frame)) {
        log_warning("无法保存卡住画面 {}", path_to_utf8(path));
        return std::nullopt;
    }
    return path_to_utf8(path);
}

}  // namespace kestrow::engine
