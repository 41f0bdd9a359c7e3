#include "core/engine/automation_worker.h"

#include <algorithm>

#include "core/adb/adb_stop.h"
#include "core/config/paths.h"
#include "core/config/settings_table.h"
#include "core/control/target_methods.h"
#include "core/engine/run_values.h"
#include "core/log/log.h"
#include "core/window/target_binding.h"

namespace kestrow {

namespace {

using engine::RunValues;
using settings::Reader;
namespace keys = settings::keys;

}  // namespace

AutomationWorker::AutomationWorker(std::shared_ptr<Document> document,
                                   std::shared_ptr<engine::EngineBackends> backends,
                                   std::shared_ptr<engine::Clock> clock, QObject* parent)
    : QThread(parent),
      cfg(std::move(document)),
      backends_(std::move(backends)),
      run_clock_(std::make_shared<engine::RunClock>(clock ? std::move(clock)
                                                          : std::make_shared<engine::SteadyClock>())),
      clock_(run_clock_) {
    published_stats_ = {{"runs", 0}, {"battles", 0}, {"events", 0}, {"recoveries", 0}};
}

AutomationWorker::~AutomationWorker() {
    request_stop();
    wait();
}

// The stop also cuts short the wait in progress, so a run stops within moments
// whatever its timing values.
void AutomationWorker::request_stop(engine::RunEnd reason) {
    engine::RunEnd running = engine::RunEnd::Running;
    end_reason_.compare_exchange_strong(running, reason);
    stop_evt.store(true);
    clock_->interrupt();
}
engine::RunEnd AutomationWorker::end_reason() const {
    return end_reason_.load();
}
void AutomationWorker::set_paused(bool paused) {
    pause_evt.store(paused);
}
bool AutomationWorker::is_paused() const {
    return pause_evt.load();
}
bool AutomationWorker::stop_requested() const {
    return stop_evt.load();
}
void AutomationWorker::set_run_limit(int runs) {
    run_limit_.store(runs < 0 ? 0 : runs);
    run_limit_set_.store(true);
}

QVariantMap AutomationWorker::stats_snapshot() const {
    std::lock_guard lock(report_mutex_);
    QVariantMap map;
    for (const auto& [key, count] : published_stats_)
        map.insert(QString::fromStdString(key), count);
    return map;
}

std::optional<std::string> AutomationWorker::start_error() const {
    std::lock_guard lock(report_mutex_);
    return start_error_;
}

void AutomationWorker::run() {
    // Every adb wait of the run (screenshots, taps, a lost device's reconnects) gives
    // way to the stop, so a hung adb server cannot hold it.
    const adb::StopScope adb_stop([this] { return stop_evt.load(); });
    execute();
}

void AutomationWorker::execute() {
    std::unique_ptr<RunValues> run;
    if (!start_run(run)) return;
    run_ = run.get();
    try {
        while (!stop_evt.load())
            turn();
    } catch (...) {
        // turn() catches every failure of a turn; this only keeps the guard's
        // release below on the way out of anything unforeseen.
        log_error("运行错误: 未知错误");
    }
    end_run();
    run_ = nullptr;
    request_stop();  // a loop left otherwise than by a stop still ends as stopped
}

std::optional<std::string> AutomationWorker::missing_required_key(const Document& doc) {
    // The sections a run cannot start without, in the order they are checked.
    static const std::vector<KeyPath> required = settings::required_keys({Reader::Run});
    for (const auto& key : required)
        if (!doc.contains(key)) return key_path_text(key);
    return std::nullopt;
}

bool AutomationWorker::start_run(std::unique_ptr<RunValues>& run) {
    if (auto key = missing_required_key(*cfg)) {
        fail_start("缺少必需的配置项 " + *key + "，无法开始运行");
        return false;
    }
    try {
        run = std::make_unique<RunValues>();
        auto resolution = settings::value<std::array<int, 2>>(*cfg, keys::RESOLUTION, Reader::Run);
        run->res = {resolution[0], resolution[1]};

        // Pixel rules take the stored profile only; the template folder has a default.
        const std::optional<std::string> profile_name = settings::stored_text(*cfg, keys::TEMPLATE_PROFILE);
        const std::string folder = settings::value<std::string>(*cfg, keys::TEMPLATE_PROFILE, Reader::Run);
        const auto templates_dir = BASE_DIR() / "templates" / path_from_utf8(folder);

        // The methods follow the target (target_methods.h): a device is captured and
        // clicked through adb whatever the Settings say, a window never through adb.
        const TargetBinding target = TargetBinding::of_selection(
            [this] { return backends_->get_selected_device(); },
            [this] { return static_cast<WindowHandle>(backends_->resolve_hwnd()); });
        if (!target.is_device() && !target.is_window()) {
            run.reset();
            fail_start("未选择目标窗口或 ADB 设备，无法开始运行：请先启动游戏，在首页选择目标后再运行");
            return false;
        }
        const TargetMethods methods = methods_for_target(*cfg, target.is_device(), Reader::Run);
        // The clicks come after the templates, as they always did in the start's lines.
        run->controller = backends_->make_controller(target, {methods.capture, std::nullopt});
        if (target.is_device()) {
            run->device = target.serial();
            log_info("锁定 ADB 设备: {} 捕获方式={}", target.serial(), methods.capture.name);
        } else {
            log_info("锁定游戏窗口: 句柄={} 捕获方式={}", target.hwnd(), methods.capture.name);
        }
        if (methods.switched())
            log_info("目标是{}，本次运行的截屏/点击方式为 {}/{}（设置中为 {}/{}）",
                     target.is_device() ? "ADB 设备" : "窗口", methods.capture.name, methods.input.name,
                     methods.configured_capture.name, methods.configured_input.name);

        run->matcher = backends_->make_templates(templates_dir);
        if (run->matcher->templates.empty()) {
            run.reset();
            fail_start("模板目录 templates/" + folder + " 中没有模板图片，无法开始运行");
            return false;
        }
        run->detector = std::make_unique<StateDetector>(*run->matcher, backends_->load_rules(profile_name));

        run->journal = backends_->make_journal(*cfg);

        run->controller->attach_input(methods.input,
                                      settings::value<bool>(*cfg, keys::KEEP_MOUSE, Reader::Run));

        run->mission = settings::value<std::string>(*cfg, keys::MISSION, Reader::Run);
        run->context = mission_port(*run);
        run->plan = engine::make_mission(run->mission, *cfg, *run->context);
        clear_visit_flags();

        if (settings::value<bool>(*cfg, keys::RETREAT_ON_FIRST_FLOOR, Reader::Run)) {
            run->skip_pixel_states = {GameState::TUI1, GameState::TUI2};
        } else {
            run->skip_templates = {"retreat"};
            run->skip_pixel_states = {GameState::TUI1, GameState::TUI2, GameState::RETREAT_FALLBACK,
                                      GameState::RETREAT, GameState::RETREAT1};
        }

        const engine::StartCheck check = run->plan->start_check();
        if (check.problem) {
            run.reset();
            fail_start(*check.problem);
            return false;
        }

        log_info("=== 开始运行 [配置: {}] ===", folder);
        read_stop_conditions();
        for (const std::string& warning : check.warnings)
            log_warning("{}", warning);
        run->watchdog = make_watchdog(*run);

        run->keep_awake = backends_->make_keep_awake();
        if (settings::value<bool>(*cfg, keys::PREVENT_LOCK, Reader::Run) && run->keep_awake)
            run->keep_awake->enable();
    } catch (const std::exception& e) {
        run.reset();
        fail_start(std::string("无法开始运行: ") + e.what());
        return false;
    }
    return true;
}

void AutomationWorker::fail_start(const std::string& text) {
    log_error("{}", text);
    engine::RunEnd running = engine::RunEnd::Running;
    end_reason_.compare_exchange_strong(running, engine::RunEnd::StartFailed);
    {
        std::lock_guard lock(report_mutex_);
        start_error_ = text;
    }
    emit run_ended(QStringLiteral("start_failed"), QString::fromStdString(text));
    record_history();
}

void AutomationWorker::end_run() {
    if (run_->keep_awake) run_->keep_awake->disable();
    log_info("=== 运行结束 ===");
    record_history();
}

void AutomationWorker::turn() {
    if (pause_evt.load()) {
        run_clock_->pause();  // the run's deadlines stand still meanwhile
        sleep(0.3);
        return;
    }
    run_clock_->resume();
    if (stop_condition_reached()) return;
    try {
        turn_body();
    } catch (const std::exception& e) {
        log_error("运行错误: {}", e.what());
        sleep(2.0);
    } catch (...) {
        // The turn's edge: whatever a turn threw is logged, and the next turn tries again.
        log_error("运行错误: 未知错误");
        sleep(2.0);
    }
}

void AutomationWorker::turn_body() {
    RunValues& run = *run_;
    cv::Mat frame = run.controller->screencap();
    const Size size = run.controller->resolution();
    run.res = {size.width, size.height};
    keep_frame(frame);
    if (stop_evt.load()) return;  // stopped during the capture: nothing is acted on
    if (run.controller->target_lost()) {
        wait_for_target(frame);
        return;
    }
    lost_wait_.reset();

    run.plan->turn(frame);
}

GameState AutomationWorker::detect_state(const cv::Mat& frame) {
    RunValues& run = *run_;
    const GameState state = run.detector->detect(frame, run.skip_templates, run.skip_pixel_states);
    // A frame with a new look goes to the journal with what decided it; the journal writes on its own thread.
    if (run.journal)
        run.journal->offer(frame, state,
                           state == GameState::UNKNOWN ? std::nullopt : run.detector->last_template,
                           state == GameState::UNKNOWN ? 0.0 : run.detector->last_conf);
    if (prev_state != state) {
        log_info("状态 {} -> {}", prev_state ? value(*prev_state) : std::string_view("无"), value(state));
        prev_state = state;
    }
    return state;
}

// ---- progress watchdog ----

std::unique_ptr<engine::StuckResponder> AutomationWorker::make_watchdog(const RunValues& run) {
    engine::StuckHooks hooks;
    hooks.clear_visit_flags = [this] { clear_visit_flags(); };
    hooks.count_recovery = [this] { raise_stat("recoveries", true); };
    if (run.device) {
        hooks.restart_app = [this, serial = *run.device](const std::string& package) {
            run_->plan->game_restarted();
            return backends_->restart_app(serial, package);
        };
    }
    hooks.notice = [this](const std::string& event, const std::string& text) {
        emit run_event(QString::fromStdString(event), QString::fromStdString(text));
    };
    hooks.end_run = [this](const std::string& text) {
        end_by_itself(engine::RunEnd::Stuck, QStringLiteral("stuck"), text);
    };
    return std::make_unique<engine::StuckResponder>(engine::read_watchdog_settings(*cfg), std::move(hooks),
                                                    *clock_);
}

bool AutomationWorker::watch_progress(const cv::Mat& frame, std::optional<GameState> state) {
    const bool clicked = clicks_made_ != clicks_seen_;
    clicks_seen_ = clicks_made_;
    return run_->watchdog->on_turn(frame, state, clicked);
}

void AutomationWorker::end_by_itself(engine::RunEnd reason, const QString& event, const std::string& text) {
    emit run_ended(event, QString::fromStdString(text));
    request_stop(reason);
}

// The target gone: nothing on the blank frames is detected or clicked, and the turns
// come further apart (the capture of each turn is also the attempt to get the target
// back). The watchdog still sees them, so a target that stays away ends the run.
void AutomationWorker::wait_for_target(const cv::Mat& frame) {
    if (watch_progress(frame, std::nullopt)) return;
    const double last = run_->device ? kLostDeviceLastWait : kLostWindowLastWait;
    const double wait = lost_wait_.value_or(kLostFirstWait);
    lost_wait_ = std::min(wait * 2.0, last);
    log_debug("目标不可用，{:.0f} 秒后再试", wait);
    sleep(wait);
}

void AutomationWorker::clear_visit_flags() {
    // start_run calls this before the mission is in place
    if (run_ && run_->plan) run_->plan->clear_visit_flags();
    prev_state.reset();  // the next turn logs its state afresh
}

// ---- clicks, waits, counters ----

void AutomationWorker::click_point(int x, int y) {
    // A stop drops the clicks a turn has left. The check comes before the click, never
    // in its middle: a click handed to the input side is delivered whole.
    if (stop_evt.load()) return;
    ++clicks_made_;
    run_->controller->click({x, y});
}

void AutomationWorker::sleep(double seconds) {
    clock_->sleep(seconds);
}

// Every timing value is read the same way wherever a turn reads it: a number is
// taken as it is; a value of the wrong type falls back to the run loop's default with
// one warning per run, so a hand-edited "1" does not stop the farming at the next
// victory. A missing key is an error only where the reader requires it, and a key
// without a run default (screenshot_interval) has nothing to fall back to.
double AutomationWorker::timing(const settings::Key& key, settings::Reader reader) {
    const auto found = settings::stored(*cfg, key);
    if (found && settings::accepts(key, *found)) return found->get<double>();
    const auto def = settings::default_of(key, Reader::Run);
    if (!found) {
        if (settings::absent_rule(key, reader) == settings::Absent::Required || !def)
            throw settings::missing(key);
        return def->get<double>();
    }
    if (!def) throw ConfigKeyError(key.text(), "配置项 " + key.text() + " 不是数字");
    if (run_->timing_warned.insert(key.text()).second)
        log_warning("配置项 {} 不是数字，使用默认值 {}", key.text(), def->get<double>());
    return def->get<double>();
}

void AutomationWorker::raise_stat(const std::string& key, bool emit_copy) {
    ++run_->stats[key];
    {
        std::lock_guard lock(report_mutex_);
        published_stats_ = run_->stats;
    }
    if (emit_copy) publish_stats();
}

void AutomationWorker::publish_stats() {
    QVariantMap copy;
    for (const auto& [key, count] : run_->stats)
        copy.insert(QString::fromStdString(key), count);
    emit stats_changed(copy);
}

}  // namespace kestrow
