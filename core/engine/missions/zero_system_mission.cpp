// The Zero System run's turn and its modes: the buff follow-up, codex synthesis and
// the fallback retreat take the turns while they last; the action table
// (action_table.cpp) acts on every other screen.
#include "core/engine/missions/zero_system_mission.h"

#include "core/engine/progress_watchdog.h"
#include "core/log/log.h"

namespace kestrow::engine {

namespace {

using settings::Reader;
namespace keys = settings::keys;

}  // namespace

std::map<std::string, cv::Point> read_click_offsets(const Document& cfg) {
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

ZeroSystemMission::ZeroSystemMission(MissionContext& run, std::map<std::string, cv::Point> offsets)
    : run_(run), offsets_(std::move(offsets)) {}

// Modes that only a template or a pixel rule can end: without it the mission stays in
// them until they have found nothing to click for a while, so the operator is told at
// once.
StartCheck ZeroSystemMission::start_check() {
    StartCheck check;
    const TemplateMatcher& matcher = run_.matcher();
    if (!matcher.exists("settle_done_1") && !matcher.exists("settle_done_2"))
        check.warnings.push_back(
            fmt::format("模板中没有 settle_done_1 或 settle_done_2：法典合成模式一旦进入，要等 {:.0f} "
                        "秒无按钮可点才会退出",
                        kModeIdleSeconds));
    if (retreat_on_first_floor(Reader::Run) &&
        !run_.detector().pixel_checker.first_rule_of(GameState::RETREAT))
        check.warnings.push_back(fmt::format(
            "已开启首层撤退，但没有状态为 retreat_btn 的像素规则：撤退保底模式一旦进入，要等 {:.0f} "
            "秒无可点击项才会退出",
            kModeIdleSeconds));
    return check;
}

void ZeroSystemMission::turn(const cv::Mat& frame) {
    // The retreat mode clicks by its pixel rules alone: the screens it walks through
    // are not detected.
    if (fallback_retreating_) {
        if (run_.watch_progress(frame, run_.last_state())) return;
        handle_fallback_retreat(frame);
        sleep(1.0);
        return;
    }

    const GameState state = run_.detect(frame);
    // A visit ends at another known screen; an UNKNOWN look in between (a fade, a
    // failed capture) is still the same visit.
    if (state != GameState::UNKNOWN && counted_screen_ && *counted_screen_ != state) counted_screen_.reset();
    if (run_.watch_progress(frame, state)) return;
    if (run_.run_limit_reached(state)) return;

    if (state == GameState::UNKNOWN) {
        if (++unknown_cnt_ >= kUnknownLooksWarned) {
            log_warning("{}次未知状态", unknown_cnt_);
            unknown_cnt_ = 0;
        }
        sleep(kStepDelay);
        return;
    }
    unknown_cnt_ = 0;

    if (buff_active_ && buff_follow_up(frame, state)) return;
    if (codex_active_ || state == GameState::CODEX_SYNTH) {
        codex_synthesis(frame, state);
        return;
    }
    dispatch_state(state, frame);
    sleep(run_.timing(keys::POST_CLICK_WAIT, Reader::Run));
}

bool ZeroSystemMission::buff_follow_up(const cv::Mat& frame, GameState state) {
    MatchResult hit = run_.matcher().match(frame, "event_option2", 0.8);
    const double now = run_.now();
    // Once the option was clicked, the follow-up lasts while the option still shows:
    // the game swallowed those clicks while the screen animated in (or wants its
    // confirming click), and they are made again rather than left to the event sweep,
    // whose clicks miss this option. Any other frame is the table's, and so is the
    // option once it has outlasted both bounds (a slow machine may look only every few
    // seconds, a fast one several times per transition).
    if (buff_option_looks_ > 0 && (!hit.found || (now - buff_option_clicked_at_ >= kBuffAnswerSeconds &&
                                                  buff_option_looks_ >= kBuffOptionLooks))) {
        buff_active_ = false;
        buff_option_looks_ = 0;
        return false;
    }
    if (hit.found) {
        log_info("Buff event_option2 点击2次 ({:.2f})", hit.score);
        if (buff_option_looks_++ == 0) buff_option_clicked_at_ = now;
        click_each({{588, hit.center->y}, {588, hit.center->y}});
        buff_done_ = true;
        buff_clicked_at_ = run_.now();
        return true;
    }
    if (state != GameState::BUFF_SELECT) {
        buff_active_ = false;  // this frame gets no action
        return true;
    }
    const bool unmoved =
        !buff_clicked_look_.empty() && run_.now() - buff_clicked_at_ >= kBuffRecheckSeconds &&
        ProgressWatchdog::changed_cells(ProgressWatchdog::thumbnail(frame), buff_clicked_look_) <
            ProgressWatchdog::kVisibleCells;
    if (unmoved) {
        // Not a pixel has moved since the click: the game took no input then.
        log_info("Buff选择后画面未变化，重新选择");
        buff_active_ = false;
        buff_done_ = false;
        return true;
    }
    if (buff_answer_overdue()) {
        // The game swallowed the first buff click: the buff was not taken, and the
        // next turn on the buff screen selects it again.
        log_warning("Buff选择 {:.0f} 秒内未见响应，重新选择", kBuffAnswerSeconds);
        buff_active_ = false;
        buff_done_ = false;
        return true;
    }
    sleep(0.5);
    return true;
}

void ZeroSystemMission::codex_synthesis(const cv::Mat& frame, GameState state) {
    if (!codex_active_) codex_idle_since_.reset();
    codex_active_ = true;
    bool acted = false;
    const StateDetector& detector = run_.detector();
    const TemplateMatcher& matcher = run_.matcher();
    if (state == GameState::CODEX_SYNTH && detector.last_template &&
        detector.last_template->find("codex_synth") != std::string::npos) {
        log_info("合成点击codex_synth");
        click_last();
        acted = true;
    } else {
        const bool use_btn1 = settings::value<bool>(run_.config(), keys::CODEX_USE_BTN1, Reader::Run);
        for (const char* name : {"codex_btn0", "codex_btn1", "codex_btn2", "codex_btn3", "codex_btn4"}) {
            const std::string tpl = name;
            if (tpl == "codex_btn1" && !use_btn1) continue;
            MatchResult hit = matcher.match(frame, tpl, 0.8);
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
                if (matcher.match(frame, name, 0.98).found) {
                    log_info("法典合成完成");
                    codex_active_ = false;
                    acted = true;
                    break;
                }
            }
        }
    }
    if (acted) {
        codex_idle_since_.reset();
    } else if (idle_for(codex_idle_since_, kModeIdleSeconds)) {
        // The settle picture went by unseen (or cannot be seen): the synthesis is over
        // as far as the screen shows, and the action table takes the turns again.
        log_warning("法典合成模式 {:.0f} 秒内无可点击按钮，退出该模式", kModeIdleSeconds);
        codex_active_ = false;
        codex_idle_since_.reset();
    }
    sleep(acted ? run_.timing(keys::POST_CLICK_WAIT, Reader::Run) : 0.5);
}

void ZeroSystemMission::handle_fallback_retreat(const cv::Mat& frame) {
    if (fallback_turn(frame)) {
        fallback_idle_since_.reset();
    } else if (idle_for(fallback_idle_since_, kModeIdleSeconds)) {
        // None of the retreat screens has shown for that long: the game is elsewhere,
        // and detection takes the turns again.
        log_warning("撤退模式 {:.0f} 秒内未见撤退按钮，退出撤退模式", kModeIdleSeconds);
        fallback_retreating_ = false;
        fallback_idle_since_.reset();
    }
}

// One click of fallback retreat mode; whether a retreat screen was there to click.
bool ZeroSystemMission::fallback_turn(const cv::Mat& frame) {
    const std::pair<const char*, GameState> steps[] = {
        {"tui1", GameState::TUI1}, {"tui2", GameState::TUI2}, {"retreat_btn", GameState::RETREAT}};
    StateDetector& detector = run_.detector();
    for (const auto& [name, state] : steps) {
        const PixelRule* rule = detector.pixel_checker.first_rule_of(state);
        if (!rule) continue;
        PixelMatch hit = PixelChecker::match(frame, *rule);
        if (!hit.hit || !hit.pos) continue;
        const cv::Point p = *hit.pos;
        detector.record(state, p, 1.0, std::string("pixel:") + name);
        if (state == GameState::RETREAT) {
            log_info("撤退模式 点击retreat_btn 退出");
            click_point(p.x, p.y);
            fallback_retreating_ = false;
            retreat_cooldown_ = run_.now() + 60.0;
        } else {
            log_info("撤退模式 点击{}", name);
            click_point(p.x, p.y);
        }
        return true;
    }
    return false;
}

bool ZeroSystemMission::idle_for(std::optional<double>& since, double limit) {
    const double now = run_.now();
    if (!since) since = now;
    return now - *since >= limit;
}

bool ZeroSystemMission::buff_answer_overdue() const {
    return run_.now() - buff_clicked_at_ >= kBuffAnswerSeconds;
}

bool ZeroSystemMission::first_look_at(GameState screen) {
    if (counted_screen_ == screen) return false;
    counted_screen_ = screen;
    return true;
}

void ZeroSystemMission::clear_visit_flags() {
    buff_done_ = false;
    buff_active_ = false;
    buff_clicked_at_ = 0.0;
    buff_clicked_look_.release();
    buff_option_clicked_at_ = 0.0;
    buff_option_looks_ = 0;
    codex_active_ = false;
    codex_idle_since_.reset();
    fallback_retreating_ = false;
    fallback_idle_since_.reset();
    retreat_cooldown_ = 0.0;
    retreat_toggle_ = 0;
    unknown_cnt_ = 0;
}

// ---- clicks ----

cv::Point ZeroSystemMission::last_pos() const {
    const StateDetector& detector = run_.detector();
    if (!detector.last_pos) throw std::runtime_error("没有可点击的匹配位置");
    return *detector.last_pos;
}

void ZeroSystemMission::click_last(int dx, int dy) {
    const cv::Point p = last_pos();
    click_point(p.x + dx, p.y + dy);
}

void ZeroSystemMission::click(const std::string& tpl_name) {
    cv::Point p = last_pos();
    if (auto it = offsets_.find(tpl_name); it != offsets_.end()) p += it->second;
    click_point(p.x, p.y);
}

void ZeroSystemMission::click_each(const std::vector<cv::Point>& points) {
    for (const cv::Point& p : points) {
        click_point(p.x, p.y);
        sleep(0.2);
    }
}

bool ZeroSystemMission::retreat_on_first_floor(settings::Reader reader) const {
    return settings::value<bool>(run_.config(), keys::RETREAT_ON_FIRST_FLOOR, reader);
}

}  // namespace kestrow::engine
