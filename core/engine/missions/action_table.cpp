// The per-state actions of the Zero System mission: each frame is acted on when
// it is detected, and the game's answer to the click is the next frame's state.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/engine/missions/zero_system_mission.h"
#include "core/engine/progress_watchdog.h"
#include "core/log/log.h"

namespace kestrow::engine {

namespace {

enum class Click { Last, LastShifted, Offset };

// A row whose whole action is one logged click.
struct SimpleRow {
    GameState state;
    const char* log;
    Click kind;
    const char* offset_name = nullptr;  // Offset: the click_offsets entry
    int dx = 0;                         // LastShifted
    int dy = 0;
};

const SimpleRow kSimpleRows[] = {
    {GameState::ZERO_SYSTEM_ENTRY, "零式系统→选法典", Click::Last},
    {GameState::TEAM_ENTER, "配队→进入", Click::Last},
    {GameState::MAP_SCREEN, "地图点击默认节点", Click::Last},
    {GameState::CARD_REWARD, "选卡奖励", Click::Offset, "card_reward"},
    {GameState::NEUTRAL_CARD_SKIP, "中立卡片跳过", Click::Offset, "neutral_card_skip"},
    {GameState::SKIP_CONFIRM, "跳过确认", Click::Offset, "skip_confirm"},
    {GameState::FATE_REWARD, "获取命运→确定", Click::Last},
    {GameState::REST_SCREEN, "休息", Click::Last},
    {GameState::EXTRACTION, "提取奖励", Click::Last},
    {GameState::RETREAT1, "齿轮图标", Click::Last},
    {GameState::ATTACK_I, "攻击按钮", Click::Last},
    {GameState::CLOSE_WINDOW, "关闭窗口", Click::Last},
    {GameState::CLOSE_WINDOW1, "关闭窗口2", Click::Last},
    {GameState::DELETE_SAVE1, "删除存档", Click::Last},
    {GameState::DELETE_SAVE2, "删除存档", Click::Last},
    {GameState::DELETE_SAVE3, "删除存档", Click::Last},
    {GameState::REMOVE_CARD_EVENT, "移除卡牌", Click::Offset, "remove_card_event"},
    {GameState::CONFIRM_OPTION, "确认弹窗", Click::Offset, "confirm_option"},
    {GameState::CHAOS_CENTER, "前往混沌中心", Click::Offset, "chaos_center"},
    {GameState::CONFIRM_PURPLE, "紫色确认", Click::Last},
    {GameState::PURPLE_CONFIRM, "紫色确认2", Click::Last},
    {GameState::DIFFICULTY_CONFIRM, "难度确认", Click::Last},
    {GameState::CONFIRM_ORANGE, "橙色确认", Click::Last},
    {GameState::GAME_SETTLED, "游戏完成弹窗", Click::Last},
    {GameState::CONFIRM_EXTRACT, "提炼", Click::Last},
    {GameState::BOSS_ROOM, "Boss房", Click::Last},
    {GameState::CONTINUE_ORANGE, "橙色继续", Click::Last},
    {GameState::EVENT_SKIP, "跳过事件", Click::Last},
    {GameState::CLOSE_VIEW, "关闭视图", Click::Offset, "close_view"},
    {GameState::CONTINUE_FORWARD, "继续前进", Click::Offset, "continue_forward"},
    {GameState::CONFIRM, "确认", Click::Last},
    {GameState::BUG_CLOSE, "国服bug关闭", Click::Last},
    {GameState::CLOSE_MISTOUCH, "关闭误触界面", Click::LastShifted, nullptr, 0, -300},
    {GameState::CODEX_COMPLETE, "完成法典", Click::LastShifted, nullptr, 0, 210},
    {GameState::CODEX_CONFIRM, "确认图鉴", Click::Last},
    {GameState::CARD_REWARD_SKIP, "卡牌跳过", Click::Offset, "card_reward_skip"},
    {GameState::WRONG_PAGE, "误入其他页面", Click::Offset, "wrong_page"},
    {GameState::DELETE_SAVE, "删除存档", Click::Last},
    {GameState::DREAM_CONFIRM, "梦境确认", Click::Last},
    {GameState::INSPIRATION_CARD, "灵感卡", Click::Offset, "inspiration_card"},
    {GameState::CARD_DUPLICATE, "复制卡牌", Click::Offset, "card_duplicate"},
    {GameState::CARD_CONVERT, "卡牌转换", Click::Offset, "card_convert"},
    {GameState::EVENT_DICE, "事件骰子", Click::Last},
    {GameState::DICE_NEXT, "骰子下一步", Click::Last},
};

const SimpleRow* simple_row(GameState state) {
    for (const auto& row : kSimpleRows)
        if (row.state == state) return &row;
    return nullptr;
}

// The settlement screen's buttons, in the order they are looked for.
constexpr std::string_view kSettlementTemplates[] = {"settlement_click",   "dismantle_confirm",
                                                     "settlement_confirm", "dismantle_equip",
                                                     "node_settlement",    "next_step"};

// ⌊factor · size⌋ for a position given as a share of the frame.
int share(double factor, int size) {
    return static_cast<int>(std::trunc(factor * size));
}

// The four clicks of a character or fate choice around the anchor (bx, by).
std::vector<cv::Point> choice_points(cv::Point b) {
    return {{b.x - 500, b.y - 250}, {b.x, b.y - 250}, {b.x + 500, b.y - 250}, {b.x + 750, b.y}};
}

}  // namespace

void ZeroSystemMission::dispatch_state(GameState state, const cv::Mat& frame) {
    if (const SimpleRow* row = simple_row(state)) {
        log_info("{}", row->log);
        switch (row->kind) {
            case Click::Last:
                click_last();
                break;
            case Click::LastShifted:
                click_last(row->dx, row->dy);
                break;
            case Click::Offset:
                click(row->offset_name);
                break;
        }
        return;
    }
    switch (state) {
        case GameState::MAIN_MENU:
            log_info("主界面→零式系统");
            // Back on the main menu after a counted run: that run was played to its end.
            if (run_counted_) run_.run_completed();
            buff_done_ = false;
            run_counted_ = false;
            retreat_cooldown_ = 0.0;
            click_last();
            return;
        case GameState::CODEX_SELECT:
            log_info("选法典→确认进入");
            click_last();
            if (!run_counted_) {
                run_counted_ = true;
                run_.raise_stat("runs", true);
            }
            return;
        case GameState::BUFF_SELECT:
            first_buff(frame);
            return;
        case GameState::UNEXPECTED_ROOM: {
            MatchResult hit = run_.matcher().match(frame, "unex_leave", 0.8);
            if (hit.found) {
                log_info("意外房间 离开 ({:.2f})", hit.score);
                click_each({*hit.center, *hit.center});
            } else {
                sleep(0.5);
            }
            return;
        }
        case GameState::ROOM_SELECT:
            room_choice(frame);
            return;
        case GameState::BOSS_NODE: {
            log_info("Boss节点 左偏移150");
            const cv::Point p = last_pos() + cv::Point(-150, 50);
            click_each({p, p});
            return;
        }
        case GameState::COMBAT:
            sleep(2.0);
            return;  // the game's own auto-battle plays
        case GameState::COMBAT_VICTORY: {
            log_info("战斗胜利");
            // The wait is read before counting, so a missing key fails the turn
            // without counting the same victory again on every retry.
            const double wait = run_.timing(settings::keys::POST_CLICK_WAIT, settings::Reader::StateActions);
            // One battle per visit of its victory screen: the looks at it while the game
            // swallows the click are the same victory.
            if (first_look_at(state)) {
                combat_.reset_battle();
                run_.raise_stat("battles", true);
            }
            sleep(wait);
            click_last();
            return;
        }
        case GameState::RESULT_NEXT:
            settlement(frame);
            return;
        case GameState::EVENT_SCREEN:
            if (first_look_at(state)) run_.raise_stat("events", false);
            event_sweep();
            return;
        case GameState::DEATH_SCREEN:
            log_info("死亡");
            if (first_look_at(state)) combat_.reset_battle();
            click_last();
            return;
        case GameState::RETREAT_FALLBACK:
            fallback_entry();
            return;
        case GameState::RETREAT:
            retreat_click();
            return;
        case GameState::COPY_CARD_CHOICE: {
            log_info("复制卡牌选择");
            const auto [w, h] = run_.resolution();
            click_each({{share(0.25, w), share(0.5, h)},
                        {share(0.5, w), share(0.5, h)},
                        {share(0.75, w), share(0.5, h)}});
            return;
        }
        case GameState::CONFIRM_ACQUIRE:
            acquire_confirmation();
            return;
        case GameState::SPARKLE_EVENT: {
            log_info("闪光事件");
            const cv::Point b = last_pos();
            click_each({{b.x - 1205, b.y - 200}, {b.x - 1025, b.y - 700}, b});
            return;
        }
        case GameState::CODEX_OBTAIN: {
            log_info("获得法典");
            const cv::Point c = last_pos();
            click_point(c.x, c.y + 430);
            sleep(kStepDelay);
            click_point(c.x + 690, c.y + 870);
            return;
        }
        case GameState::SKIP_LEFTMOST:
            skip_leftmost(frame);
            return;
        case GameState::COMBAT_WITHOUT_AUTO: {
            log_info("战斗未开自动 → 点击开启自动");
            click_point(share(0.8792, run_.resolution().w), share(0.0519, run_.resolution().h));
            return;
        }
        case GameState::SELECT_CHARACTER:
            log_info("选择角色");
            click_each(choice_points(last_pos()));
            return;
        default:
            sleep(run_.timing(settings::keys::SCREENSHOT_INTERVAL, settings::Reader::StateActions));
            return;
    }
}

// The centre of click_points.buff_first_region, or nothing when the document has no
// such member. A member that is not four numbers fails the turn before anything has
// changed, so the error repeats every time the screen is seen until it is mended.
std::optional<cv::Point> ZeroSystemMission::buff_region_centre() const {
    const auto region = settings::stored(run_.config(), settings::keys::BUFF_FIRST_REGION);
    if (!region) return std::nullopt;
    if (!settings::accepts(settings::keys::BUFF_FIRST_REGION, *region))
        throw ConfigKeyError("click_points.buff_first_region",
                             "配置项 click_points.buff_first_region 不是 [x, y, w, h]");
    const double x = (*region)[0].get<double>(), y = (*region)[1].get<double>();
    const double w = (*region)[2].get<double>(), h = (*region)[3].get<double>();
    return cv::Point(static_cast<int>(std::floor(x + std::floor(w / 2))),
                     static_cast<int>(std::floor(y + std::floor(h / 2))));
}

// The buff screen is acted on once between two main menus, unless it is still there
// long after the buff was taken: then the game swallowed the click and it is made again.
void ZeroSystemMission::first_buff(const cv::Mat& frame) {
    if (buff_done_) {
        if (!buff_answer_overdue()) {
            sleep(run_.timing(settings::keys::SCREENSHOT_INTERVAL, settings::Reader::StateActions));
            return;
        }
        log_warning("Buff界面 {:.0f} 秒后仍在，重新选择", kBuffAnswerSeconds);
    }
    const std::optional<cv::Point> region_centre = buff_region_centre();
    buff_done_ = true;
    log_info("Buff模式 首次选择");
    if (region_centre) {
        click_point(region_centre->x, region_centre->y);
    } else {
        click_last();
    }
    buff_active_ = true;
    buff_clicked_at_ = run_.now();
    buff_clicked_look_ = ProgressWatchdog::thumbnail(frame);
}

void ZeroSystemMission::room_choice(const cv::Mat& frame) {
    std::vector<std::string> candidates = settings::value<std::vector<std::string>>(
        run_.config(), settings::keys::ROOM_PRIORITY, settings::Reader::StateActions);
    candidates.push_back("boss_node");
    candidates.push_back("room_fallback");
    for (const auto& name : candidates) {
        MatchResult hit = run_.matcher().match(frame, name, 0.8);
        if (!hit.found) continue;
        log_info("{} ({:.2f})", name, hit.score);
        const cv::Point p = *hit.center;
        click_point(name == "room_fallback" ? p.x + 300 : p.x, p.y);
        if (name == "room_rest" || name == "room_battle" || name == "room_elite" || name == "boss_node" ||
            name == "room_fallback")
            sleep(1.0);
        return;
    }
    log_warning("所有房间没匹配到，点击默认节点");
    click_last();
}

void ZeroSystemMission::event_sweep() {
    const auto& tpl = run_.detector().last_template;
    if (tpl && (*tpl == "event_fallback" || *tpl == "event_fallback2")) {
        log_info("事件保底");
        const cv::Point p = last_pos() + cv::Point(0, -80);
        click_each({p, p});
        return;
    }
    const int y = last_pos().y;
    click_each({{1350, y}, {1350, y}, {990, y}, {990, y}, {600, y}, {600, y}});
}

void ZeroSystemMission::acquire_confirmation() {
    log_info("确认获得");
    const auto& tpl = run_.detector().last_template;
    if (tpl && *tpl == "choose_fate") {
        click_each(choice_points(last_pos()));
        return;
    }
    click("confirm_acquire");
    sleep(0.5);
    if (tpl && run_.matcher().exists(*tpl)) {
        const cv::Point p = last_pos();
        const int width = run_.matcher().templates.find(*tpl)->second.cols;
        click_point(p.x - width / 2, p.y);
    }
}

void ZeroSystemMission::settlement(const cv::Mat& frame) {
    if (retreat_on_first_floor(settings::Reader::StateActions)) {
        if (const PixelRule* rule = run_.detector().pixel_checker.first_rule_of(GameState::RETREAT)) {
            PixelMatch hit = PixelChecker::match(frame, *rule);
            if (hit.hit && hit.pos) {
                log_info("结算界面检测到retreat_btn，点击撤退");
                run_.detector().record(GameState::RETREAT, hit.pos, 1.0, "pixel:retreat_btn_result");
                click_point(hit.pos->x, hit.pos->y);
                return;
            }
        }
    }
    handle_result_next(frame);
}

void ZeroSystemMission::handle_result_next(const cv::Mat& frame) {
    const auto& matcher = run_.matcher();
    for (const auto& tpl : kSettlementTemplates) {
        MatchResult hit = matcher.match(frame, tpl, 0.8);
        if (!hit.found) continue;
        log_info("{} ({:.2f})", tpl, hit.score);
        const cv::Point p = *hit.center;
        click_point(p.x, p.y);
        if (tpl == "settlement_confirm") {
            sleep(0.2);
            click_point(p.x - 420, p.y);
        }
        return;
    }
    for (const char* done : {"settle_done_1", "settle_done_2"})
        if (matcher.exists(done) && matcher.match(frame, done, 0.8).found)
            return;  // settled: nothing to click
    MatchResult btn = matcher.match(frame, "codex_btn3", 0.95);
    if (btn.found) {
        log_info("合成 codex_btn3 ({:.2f}) 往上300像素点击", btn.score);
        const cv::Point p = *btn.center;
        click_point(p.x, p.y - 300);
        sleep(0.2);
        click_point(p.x, p.y);
        return;
    }
    sleep(0.5);
}

void ZeroSystemMission::fallback_entry() {
    if (retreat_on_first_floor(settings::Reader::StateActions) && !fallback_retreating_) {
        fallback_retreating_ = true;
        log_info("撤退保底像素匹配，进入撤退模式");
    }
    sleep(kStepDelay);
}

void ZeroSystemMission::retreat_click() {
    if (run_.now() < retreat_cooldown_) {
        sleep(0.5);
        return;
    }
    sleep(1.0);
    const auto& tpl = run_.detector().last_template;
    if (tpl && (*tpl == "retreat" || *tpl == "pixel:retreat" || *tpl == "pixel:retreat_btn")) {
        const cv::Point c = last_pos();
        if (retreat_toggle_ % 2 == 0) {
            log_info("撤退 右边 右700下20");
            click_point(c.x + 700, c.y + 20);
        } else {
            log_info("撤退 右上角 右821上915");
            click_point(c.x + 821, c.y - 915);
        }
        ++retreat_toggle_;
        retreat_cooldown_ = run_.now() + 60.0;
        sleep(kStepDelay);
        return;
    }
    log_info("设置→脱离");
    click_last();
}

void ZeroSystemMission::skip_leftmost(const cv::Mat& frame) {
    auto hits = run_.matcher().match_all(frame, "skip_leftmost", 0.8);
    if (hits.empty()) return;
    const MatchHit& first = hits.front();
    run_.detector().last_pos = cv::Point(first.cx, first.cy);
    log_info("跳过最左 ({},{})", first.cx, first.cy);
    click("skip_leftmost");
}

}  // namespace kestrow::engine
