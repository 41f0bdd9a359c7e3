#include "core/engine/automation_worker.h"

#include <algorithm>

#include "core/adb/adb_stop.h"
#include "core/config/paths.h"
#include "core/config/settings_table.h"
#include "core/engine/run_values.h"
#include "core/log/log.h"
#include "core/screencap/capture_method.h"
#include "core/window/target_binding.h"

namespace kestrow {

namespace {

using settings::Reader;
namespace keys = settings::keys;

// click_offsets: template name -> [dx, dy]. Entries that are not two integers are
// left out with a warning, so one typo does not stop a run.
std::map<std::string, cv::Point> read_offsets(const Document& cfg) {
    std::map<std::string, cv::Point> offsets;
    auto raw = settings::shown(cfg, keys::CLICK_OFFSETS, Reader::Run);
    if (!raw || !raw->is_object()) return offsets;
    for (const auto& [name, entry] : raw->items()) {
        if (entry.is_array() && entry.size() == 2 && entry[0].is_number() && entry[1].is_number()) {
            offsets[name] = cv::Point(entry[0].get<int>(), entry[1].get<int>());
        } else {
            log_warning("click_offsets.{} 不是 [dx, dy]，已忽略", name);
        }
    }
    return offsets;
}

}  // namespace

AutomationWorker::AutomationWorker(std::shared_ptr<Document> document,
                                   std::shared_ptr<engine::EngineBackends> backends,
                                   std::shared_ptr<engine::Clock> clock, QObject* parent)
    : QThread(parent),
      cfg(std::move(document)),
      backends_(std::move(backends)),
      clock_(clock ? std::move(clock) : std::make_shared<engine::SteadyClock>()) {
    published_stats_ = {{"runs", 0}, {"battles", 0}, {"events", 0}, {"recoveries", 0}};
}

AutomationWorker::~AutomationWorker() {
    request_stop();
    wait();
}

// The stop also cuts short the wait in progress, so a run stops within moments
// whatever its timing values.
void AutomationWorker::request_stop() {
    stop_evt.store(true);
    clock_->interrupt();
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

        const std::string capture_method =
            screencap::normalize(settings::value<std::string>(*cfg, keys::CAPTURE_METHOD, Reader::Run));
        run->capturer = backends_->make_capturer(capture_method);
        const TargetBinding target = TargetBinding::of_selection(
            run->capturer->method(), [this] { return backends_->get_selected_device(); },
            [this] { return static_cast<WindowHandle>(backends_->resolve_hwnd()); });
        run->capturer->bind(target);
        if (target.is_device()) {
            run->device = target.serial();
            log_info("锁定 ADB 设备: {} 捕获方式={}", target.serial(), run->capturer->method());
        } else if (target.is_window()) {
            log_info("锁定游戏窗口: 句柄={} 捕获方式={}", target.hwnd(), run->capturer->method());
        } else {
            log_warning("未选择目标窗口，请在首页选择窗口后再运行");
        }

        run->matcher = backends_->make_templates(templates_dir);
        run->detector = std::make_unique<StateDetector>(*run->matcher, backends_->load_rules(profile_name));

        run->sim =
            backends_->make_input(settings::value<std::string>(*cfg, keys::INPUT_BACKEND, Reader::Run));
        run->sim->set_keep_mouse(settings::value<bool>(*cfg, keys::KEEP_MOUSE, Reader::Run));

        run->mission = settings::value<std::string>(*cfg, keys::MISSION, Reader::Run);
        run->offsets = read_offsets(*cfg);
        clear_visit_flags();

        if (settings::value<bool>(*cfg, keys::RETREAT_ON_FIRST_FLOOR, Reader::Run)) {
            run->skip_pixel_states = {GameState::TUI1, GameState::TUI2};
        } else {
            run->skip_templates = {"retreat"};
            run->skip_pixel_states = {GameState::TUI1, GameState::TUI2, GameState::RETREAT_FALLBACK,
                                      GameState::RETREAT, GameState::RETREAT1};
        }

        if (run->mission == "season_reroll") {
            const auto problem = season_reroll_start_problem(
                *cfg, run->reroll,
                [this](const std::string& backend) { return backends_->make_ocr_reader(backend); });
            if (problem) {
                run.reset();
                fail_start(*problem);
                return false;
            }
        }

        log_info("=== 开始运行 [配置: {}] ===", folder);
        warn_modes_that_cannot_end(*run);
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
    {
        std::lock_guard lock(report_mutex_);
        start_error_ = text;
    }
    emit run_ended(QStringLiteral("start_failed"), QString::fromStdString(text));
}

// Modes that only a template or a pixel rule can end: without it the worker stays in
// them until they have found nothing to click for a while, so the operator is told at
// once.
void AutomationWorker::warn_modes_that_cannot_end(const RunValues& run) const {
    if (run.mission == "season_reroll") return;
    if (!run.matcher->exists("settle_done_1") && !run.matcher->exists("settle_done_2"))
        log_warning(
            "模板中没有 settle_done_1 或 settle_done_2：法典合成模式一旦进入，要等 {:.0f} "
            "秒无按钮可点才会退出",
            kModeIdleSeconds);
    if (settings::value<bool>(*cfg, keys::RETREAT_ON_FIRST_FLOOR, Reader::Run) &&
        !run.detector->pixel_checker.first_rule_of(GameState::RETREAT))
        log_warning(
            "已开启首层撤退，但没有状态为 retreat_btn 的像素规则：撤退保底模式一旦进入，要等 {:.0f} "
            "秒无可点击项才会退出",
            kModeIdleSeconds);
}

void AutomationWorker::end_run() {
    if (run_->keep_awake) run_->keep_awake->disable();
    log_info("=== 运行结束 ===");
}

void AutomationWorker::turn() {
    if (pause_evt.load()) {
        run_->watchdog->hold();
        sleep(0.3);
        return;
    }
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
    cv::Mat frame = run.capturer->capture_game_area();
    run.res = run.capturer->get_resolution();
    if (stop_evt.load()) return;  // stopped during the capture: nothing is acted on

    if (fallback_retreating) {
        if (watch_progress(frame, prev_state)) return;
        handle_fallback_retreat(frame);
        sleep(1.0);
        return;
    }

    const GameState state = run.detector->detect(frame, run.skip_templates, run.skip_pixel_states);
    if (prev_state != state) {
        log_info("状态 {} -> {}", prev_state ? value(*prev_state) : std::string_view("无"), value(state));
        prev_state = state;
    }
    if (watch_progress(frame, state)) return;

    if (run.mission == "season_reroll") {
        handle_season_reroll(frame, state);
        return;
    }

    const int limit = run_limit_.load();
    if (limit > 0 && state == GameState::MAIN_MENU && run.stats["runs"] >= limit) {
        log_info("已完成 {} 轮，回到主界面，停止运行", run.stats["runs"]);
        request_stop();
        return;
    }

    if (state == GameState::UNKNOWN) {
        if (++run.unknown_cnt >= 50) {
            log_warning("{}次未知状态", run.unknown_cnt);
            run.unknown_cnt = 0;
        }
        sleep(run.sr_delay);
        return;
    }
    run.unknown_cnt = 0;

    if (buff_active && buff_follow_up(frame, state)) return;
    if (codex_active || state == GameState::CODEX_SYNTH) {
        codex_synthesis(frame, state);
        return;
    }
    dispatch_state(state, frame);
    sleep(timing(keys::POST_CLICK_WAIT, Reader::Run));
}

bool AutomationWorker::buff_follow_up(const cv::Mat& frame, GameState state) {
    MatchResult hit = run_->matcher->match(frame, "event_option2", 0.8);
    const double now = clock_->now();
    // Once the option was clicked, the follow-up lasts while the option still shows:
    // the game swallowed those clicks while the screen animated in (or wants its
    // confirming click), and they are made again rather than left to the event sweep,
    // whose clicks miss this option. Any other frame is the table's, and so is the
    // option once it has outlasted both bounds (a slow machine may look only every few
    // seconds, a fast one several times per transition).
    if (buff_option_looks > 0 && (!hit.found || (now - buff_option_clicked_at >= kBuffAnswerSeconds &&
                                                 buff_option_looks >= kBuffOptionLooks))) {
        buff_active = false;
        buff_option_looks = 0;
        return false;
    }
    if (hit.found) {
        log_info("Buff event_option2 点击2次 ({:.2f})", hit.score);
        if (buff_option_looks++ == 0) buff_option_clicked_at = now;
        click_each({{588, hit.center->y}, {588, hit.center->y}});
        buff_done = true;
        buff_clicked_at = clock_->now();
        return true;
    }
    if (state != GameState::BUFF_SELECT) {
        buff_active = false;  // this frame gets no action
        return true;
    }
    if (buff_answer_overdue()) {
        // The game swallowed the first buff click: the buff was not taken, and the
        // next turn on the buff screen selects it again.
        log_warning("Buff选择 {:.0f} 秒内未见响应，重新选择", kBuffAnswerSeconds);
        buff_active = false;
        buff_done = false;
        return true;
    }
    sleep(0.5);
    return true;
}

void AutomationWorker::codex_synthesis(const cv::Mat& frame, GameState state) {
    if (!codex_active) codex_idle_since.reset();
    codex_active = true;
    bool acted = false;
    const auto& detector = *run_->detector;
    if (state == GameState::CODEX_SYNTH && detector.last_template &&
        detector.last_template->find("codex_synth") != std::string::npos) {
        log_info("合成点击codex_synth");
        click_last();
        acted = true;
    } else {
        const bool use_btn1 = settings::value<bool>(*cfg, keys::CODEX_USE_BTN1, Reader::Run);
        for (const char* name : {"codex_btn0", "codex_btn1", "codex_btn2", "codex_btn3", "codex_btn4"}) {
            const std::string tpl = name;
            if (tpl == "codex_btn1" && !use_btn1) continue;
            MatchResult hit = run_->matcher->match(frame, tpl, 0.8);
            if (!hit.found) continue;
            const cv::Point p = *hit.center;
            if (tpl == "codex_btn3" || tpl == "codex_btn4") {
                log_info("合成 {} ({:.2f}) 往上300像素点击", tpl, hit.score);
                click_point(p.x, p.y - 300);
                sleep(0.2);
            } else {
                log_info("合成 {} ({:.2f})", tpl, hit.score);
            }
            click_point(p.x, p.y);
            acted = true;
            break;
        }
        if (!acted) {
            for (const char* name : {"settle_done_1", "settle_done_2"}) {
                if (run_->matcher->match(frame, name, 0.98).found) {
                    log_info("法典合成完成");
                    codex_active = false;
                    acted = true;
                    break;
                }
            }
        }
    }
    if (acted) {
        codex_idle_since.reset();
    } else if (idle_for(codex_idle_since, kModeIdleSeconds)) {
        // The settle picture went by unseen (or cannot be seen): the synthesis is over
        // as far as the screen shows, and the action table takes the turns again.
        log_warning("法典合成模式 {:.0f} 秒内无可点击按钮，退出该模式", kModeIdleSeconds);
        codex_active = false;
        codex_idle_since.reset();
    }
    sleep(acted ? timing(keys::POST_CLICK_WAIT, Reader::Run) : 0.5);
}

void AutomationWorker::handle_season_reroll(const cv::Mat& frame, GameState state) {
    SeasonRerollHooks hooks;
    hooks.click = [this](int x, int y) { click_point(x, y); };
    hooks.sleep = [this](double seconds) { sleep(seconds); };
    hooks.notify = [this](const std::string& text) {
        emit notify(QString::fromStdString(text));
        emit run_ended(QStringLiteral("target_found"),
                       QStringLiteral("找到目标Buff - ") + QString::fromStdString(text));
    };
    hooks.request_stop = [this] { request_stop(); };
    hooks.make_reader = [this](const std::string& backend) { return backends_->make_ocr_reader(backend); };
    season_reroll_step(*cfg, frame, state, *run_->detector, run_->reroll, hooks, run_->sr_delay);
}

// ---- progress watchdog ----

std::unique_ptr<engine::StuckResponder> AutomationWorker::make_watchdog(const RunValues& run) {
    engine::StuckHooks hooks;
    hooks.clear_visit_flags = [this] { clear_visit_flags(); };
    hooks.count_recovery = [this] { raise_stat("recoveries", true); };
    if (run.device) {
        hooks.restart_app = [this, serial = *run.device](const std::string& package) {
            backends_->restart_app(serial, package);
        };
    }
    hooks.end_run = [this](const std::string& text) {
        emit run_ended(QStringLiteral("stuck"), QString::fromStdString(text));
        request_stop();
    };
    return std::make_unique<engine::StuckResponder>(engine::read_watchdog_settings(*cfg), std::move(hooks),
                                                    *clock_);
}

bool AutomationWorker::watch_progress(const cv::Mat& frame, std::optional<GameState> state) {
    return run_->watchdog->on_turn(frame, state);
}

void AutomationWorker::clear_visit_flags() {
    buff_done = false;
    buff_active = false;
    buff_clicked_at = 0.0;
    buff_option_clicked_at = 0.0;
    buff_option_looks = 0;
    codex_active = false;
    codex_idle_since.reset();
    fallback_retreating = false;
    fallback_idle_since.reset();
    retreat_cooldown = 0.0;
    retreat_toggle = 0;
    if (run_) run_->unknown_cnt = 0;  // start_run calls this before the run's values are in place
    prev_state.reset();               // the next turn logs its state afresh
}

bool AutomationWorker::buff_answer_overdue() const {
    return clock_->now() - buff_clicked_at >= kBuffAnswerSeconds;
}

bool AutomationWorker::idle_for(std::optional<double>& since, double limit) {
    const double now = clock_->now();
    if (!since) since = now;
    return now - *since >= limit;
}

// ---- clicks, waits, counters ----

void AutomationWorker::click_point(int x, int y) {
    // A stop drops the clicks a turn has left. The check comes before the click, never
    // in its middle: a click handed to the input side is delivered whole.
    if (stop_evt.load()) return;
    const cv::Point mapped = run_->capturer->game_to_screen(x, y);
    run_->sim->click_at(mapped.x, mapped.y, run_->res.w, run_->res.h);
}

cv::Point AutomationWorker::last_pos() const {
    if (!run_->detector->last_pos) throw std::runtime_error("没有可点击的匹配位置");
    return *run_->detector->last_pos;
}

void AutomationWorker::click_last(int dx, int dy) {
    const cv::Point p = last_pos();
    click_point(p.x + dx, p.y + dy);
}

void AutomationWorker::click(const std::string& tpl_name) {
    cv::Point p = last_pos();
    if (auto it = run_->offsets.find(tpl_name); it != run_->offsets.end()) p += it->second;
    click_point(p.x, p.y);
}

void AutomationWorker::click_each(const std::vector<cv::Point>& points) {
    for (const cv::Point& p : points) {
        click_point(p.x, p.y);
        sleep(0.2);
    }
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
