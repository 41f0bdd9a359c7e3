// The action rows: for each screen, the clicks and waits the turn makes, in order.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <functional>

#include "tests/support/log_capture.h"
#include "tests/unit/engine/engine_fakes.h"

namespace kestrow::test {
namespace {

using Actions = std::vector<std::string>;

// A row is one independent run: setup prepares the harness, then the recorded actions must equal
// the list exactly, including the waits. Log fragments are looser and need only occur somewhere.
// The default for logs lets silent rows leave it out.
struct RowCase {
    const char* name;
    std::function<void(Harness&)> setup;  // library, rules, frames, config
    Actions actions;                      // clicks and sleeps, in order
    std::vector<std::string> logs = {};   // fragments that must be logged
};

// One screen of one template, centred at p.
std::function<void(Harness&)> one(const std::string& tpl, cv::Point p,
                                  std::function<void(Harness&)> extra = {}) {
    // The captures are copies because the returned function runs long after the arguments of one()
    // are gone. The extra step comes before the frame is queued, so configuration it sets is in
    // place when the run starts.
    return [tpl, p, extra](Harness& h) {
        h.kit.library(*h.backends, {tpl});
        if (extra) extra(h);
        h.add(h.kit.frame({{tpl, p}}));
    };
}

// One screen recognised by a one-point pixel rule of the state value.
std::function<void(Harness&)> by_rule(const std::string& state_value) {
    // The frame contains no template, only point 0 of the rule, so the state can be recognised by
    // its pixel rule alone. Rows that click such a match expect the click at 100,1000.
    return [state_value](Harness& h) {
        h.kit.rule(*h.backends, state_value, 0);
        h.add(h.kit.frame({}, {0}));
    };
}

// Positions are absolute, so an offset shows as the difference from the template's centre. The
// boss node at 1200,400 is clicked at 1050,450, which is 150 to the left and 50 down; the mistouch
// screen at y 600 is clicked at y 300. Waits of 0.2 separate the clicks of a sequence. Each row
// ends with "sleep 1", also when nothing was clicked, so a second "sleep 1" before it is a wait of
// the row itself.
const RowCase kRows[] = {
    {"MainMenu", one("main_menu", {960, 850}), {"click 960,850", "sleep 1"}, {"主界面→零式系统"}},
    {"ZeroSystemEntry",
     one("zero_system_entry", {400, 300}),
     {"click 400,300", "sleep 1"},
     {"零式系统→选法典"}},
    {"TeamEnter", one("team_enter", {1700, 950}), {"click 1700,950", "sleep 1"}, {"配队→进入"}},
    {"MapScreen", one("map_screen", {1100, 500}), {"click 1100,500", "sleep 1"}, {"地图点击默认节点"}},
    {"BossNodeTwiceLeftAndDown",
     one("boss_node", {1200, 400}),
     {"click 1050,450", "sleep 0.2", "click 1050,450", "sleep 0.2", "sleep 1"},
     {"Boss节点 左偏移150"}},
    {"CombatOnlyWaits", one("combat_screen", {100, 100}), {"sleep 2", "sleep 1"}},
    {"CombatVictoryWaitsBeforeAndAfterItsClick",
     one("combat_victory", {960, 700}),
     {"sleep 1", "click 960,700", "sleep 1"},
     {"战斗胜利", "Battle #1 ended"}},
    {"CardRewardTakesItsOffset",
     one("card_reward", {800, 600},
         [](Harness& h) {
             // The offset is added to the match: 800 + 10 and 600 - 5 give 810,595. The following
             // row has no such entry and clicks the match itself.
             h.doc->set({"click_offsets", "card_reward"}, Json::array({10, -5}));
         }),
     {"click 810,595", "sleep 1"},
     {"选卡奖励"}},
    {"OffsetClickWithoutEntryIsTheMatch",
     one("skip_confirm", {800, 600}),
     {"click 800,600", "sleep 1"},
     {"跳过确认"}},
    {"FateReward", one("fate_reward", {960, 900}), {"click 960,900", "sleep 1"}, {"获取命运→确定"}},
    {"Rest", one("rest_screen", {960, 600}), {"click 960,600", "sleep 1"}, {"休息"}},
    {"Death", one("death_screen", {960, 600}), {"click 960,600", "sleep 1"}, {"死亡", "Battle #1 ended"}},
    {"Extraction", one("extraction_screen", {960, 600}), {"click 960,600", "sleep 1"}, {"提取奖励"}},
    {"CloseMistouchAbove", one("close_mistouch", {960, 600}), {"click 960,300", "sleep 1"}, {"关闭误触界面"}},
    {"CodexCompleteBelow", one("codex_complete", {960, 600}), {"click 960,810", "sleep 1"}, {"完成法典"}},
    {"CodexConfirm", one("codex_confirm", {960, 600}), {"click 960,600", "sleep 1"}, {"确认图鉴"}},
    {"Confirm", one("confirm", {960, 600}), {"click 960,600", "sleep 1"}, {"确认"}},
    {"CodexObtain",
     one("codex_obtain", {500, 200}),
     {"click 500,630", "sleep 0.05", "click 1190,1070", "sleep 1"},
     {"获得法典"}},
    {"SelectCharacterFourClicks",
     one("select_character", {800, 600}),
     {"click 300,350", "sleep 0.2", "click 800,350", "sleep 0.2", "click 1300,350", "sleep 0.2",
      "click 1550,600", "sleep 0.2", "sleep 1"},
     {"选择角色"}},
    {"SparkleEvent",
     one("sparkle_event", {1500, 900}),
     {"click 295,700", "sleep 0.2", "click 475,200", "sleep 0.2", "click 1500,900", "sleep 0.2", "sleep 1"},
     {"闪光事件"}},
    {"CopyCardChoiceByShareOfTheFrame",
     by_rule("copy_card_choice"),
     {"click 480,540", "sleep 0.2", "click 960,540", "sleep 0.2", "click 1440,540", "sleep 0.2", "sleep 1"},
     {"复制卡牌选择"}},
    {"CombatWithoutAutoClicksTheSwitch",
     by_rule("combat_without_auto"),
     {"click 1688,56", "sleep 1"},
     {"战斗未开自动 → 点击开启自动"}},
    {"GameSettledByRule", by_rule("game_settled"), {"click 100,1000", "sleep 1"}, {"游戏完成弹窗"}},
    {"OtherStateWaitsTheScreenshotInterval", by_rule("run_end_rewards"), {"sleep 0.5", "sleep 1"}},
    {"UnexpectedRoomLeavesTwice",
     [](Harness& h) {
         // The room template only identifies the screen; the clicks go to the leave button, twice.
         // When that button is not visible, as in the next row, the turn waits 0.5 s and clicks
         // nothing.
         h.kit.library(*h.backends, {"unexpected_room", "unex_leave"});
         h.add(h.kit.frame({{"unexpected_room", {300, 300}}, {"unex_leave", {1500, 800}}}));
     },
     {"click 1500,800", "sleep 0.2", "click 1500,800", "sleep 0.2", "sleep 1"},
     {"意外房间 离开 (1.00)"}},
    {"UnexpectedRoomWithoutLeaveWaits", one("unexpected_room", {300, 300}), {"sleep 0.5", "sleep 1"}},
    {"RoomDefaultPriorityTakesTheEventWithoutExtraWait",
     [](Harness& h) {
         // No room_priority is set, so the built-in order applies and the event wins, although the
         // battle is named first in the frame and lies further to the left.
         h.kit.library(*h.backends, {"room_event", "room_battle"});
         h.add(h.kit.frame({{"room_battle", {400, 500}}, {"room_event", {900, 500}}}));
     },
     {"click 900,500", "sleep 1"},
     {"room_event (1.00)"}},
    {"RoomBattleFirstWaitsASecond",
     [](Harness& h) {
         h.kit.library(*h.backends, {"room_event", "room_battle"});
         // The same screen as in the row before with the order reversed. A battle room adds a wait
         // of one second after its click, which the event room does not have.
         h.doc->set({"room_priority"}, Json::array({"room_battle", "room_event"}));
         h.add(h.kit.frame({{"room_battle", {400, 500}}, {"room_event", {900, 500}}}));
     },
     {"click 400,500", "sleep 1", "sleep 1"},
     {"room_battle (1.00)"}},
    {"RoomFallbackIsClickedToItsRight",
     one("room_fallback", {700, 500}),
     {"click 1000,500", "sleep 1", "sleep 1"},
     {"room_fallback (1.00)"}},
    {"RoomPriorityWithoutTheDetectedRoomWarns",
     one("room_elite", {700, 500},
         [](Harness& h) { h.doc->set({"room_priority"}, Json::array({"room_rest"})); }),
     {"click 700,500", "sleep 1"},
     {"WARNING 所有房间没匹配到，点击默认节点"}},
    {"EventSweepAtTheOptionsHeight",
     one("event_option2", {700, 640}),
     {"click 1350,640", "sleep 0.2", "click 1350,640", "sleep 0.2", "click 990,640", "sleep 0.2",
      "click 990,640", "sleep 0.2", "click 600,640", "sleep 0.2", "click 600,640", "sleep 0.2", "sleep 1"}},
    {"EventFallbackClicksAboveTwice",
     one("event_fallback", {700, 640}),
     {"click 700,560", "sleep 0.2", "click 700,560", "sleep 0.2", "sleep 1"},
     {"事件保底"}},
    {"AcquireByTemplateAlsoClicksItsLeftEdge",
     one("confirm_acquire", {900, 500}),
     {"click 900,500", "sleep 0.5", "click 880,500", "sleep 1"},
     {"确认获得"}},
    {"AcquireByPixelRuleOnlyTheOffsetClick",
     by_rule("confirm_acquire"),
     {"click 100,1000", "sleep 0.5", "sleep 1"}},
    {"AcquireChooseFateFourClicks",
     one("choose_fate", {800, 600}),
     {"click 300,350", "sleep 0.2", "click 800,350", "sleep 0.2", "click 1300,350", "sleep 0.2",
      "click 1550,600", "sleep 0.2", "sleep 1"}},
    {"SettlementConfirmClicksTwice",
     one("settlement_confirm", {1000, 900}),
     {"click 1000,900", "sleep 0.2", "click 580,900", "sleep 1"},
     {"settlement_confirm (1.00)"}},
    {"SettlementFirstNameInListOrderWins",
     [](Harness& h) {
         // The template named first here, which is also the leftmost, loses. The order of names in
         // the settlement handling decides, and not the library or the position on the screen.
         h.kit.library(*h.backends, {"next_step", "dismantle_confirm"});
         h.add(h.kit.frame({{"next_step", {300, 900}}, {"dismantle_confirm", {1500, 900}}}));
     },
     {"click 1500,900", "sleep 1"},
     {"dismantle_confirm (1.00)"}},
    {"SettlementNothingToDoWaits", one("result_settle", {500, 500}), {"sleep 0.5", "sleep 1"}},
    {"SettlementDoneNeedsNoClick",
     [](Harness& h) {
         // A visible "done" mark ends the step without a click and without the 0.5 s wait that the
         // row before has when nothing is recognised.
         h.kit.library(*h.backends, {"result_settle", "settle_done_2"});
         h.add(h.kit.frame({{"result_settle", {500, 500}}, {"settle_done_2", {900, 500}}}));
     },
     {"sleep 1"}},
    {"SettlementCodexButtonAboveThenOn",
     [](Harness& h) {
         // The first click goes 300 pixels above the button, from y 700 to y 400, and the second
         // goes to the button itself.
         h.kit.library(*h.backends, {"result_settle", "codex_btn3"});
         h.add(h.kit.frame({{"result_settle", {500, 500}}, {"codex_btn3", {900, 700}}}));
     },
     {"click 900,400", "sleep 0.2", "click 900,700", "sleep 1"},
     {"合成 codex_btn3 (1.00) 往上300像素点击"}},
    {"SkipLeftmostClicksTheLeftmostHitWithItsOffset",
     [](Harness& h) {
         h.kit.library(*h.backends, {"skip_leftmost"});
         // One template is found at x 1300 and x 500, and the smaller x wins. The offset moves the
         // click to 500,740, while the log line reports the match at 500,700.
         h.doc->set({"click_offsets", "skip_leftmost"}, Json::array({0, 40}));
         h.add(h.kit.frame({{"skip_leftmost", {1300, 300}}, {"skip_leftmost", {500, 700}}}));
     },
     {"click 500,740", "sleep 1"},
     {"跳过最左 (500,700)"}},
    {"RetreatButtonWithRetreatOffGoesThroughSettings",
     one("retreat_btn", {150, 80}),
     {"sleep 1", "click 150,80", "sleep 1"},
     {"设置→脱离"}},
};

class ActionRow : public ::testing::TestWithParam<RowCase> {};

// Setup runs before the log capture is created, so the fragments must come from the run itself.
TEST_P(ActionRow, MakesItsClicksAndWaitsInOrder) {
    const RowCase& row = GetParam();
    Harness h;
    row.setup(h);
    // Taken before the run, because running consumes the scripted steps.
    const auto turns = static_cast<std::ptrdiff_t>(h.script.steps.size());
    LogCapture logs;
    h.run();
    EXPECT_EQ(h.log.actions(), row.actions);
    // Every click of a sequence is made on the strength of the turn's one capture.
    EXPECT_EQ(std::count(h.log.events.begin(), h.log.events.end(), "capture"), turns);
    for (const auto& fragment : row.logs)
        EXPECT_TRUE(logs.contains(fragment)) << fragment;
    // An error inside a turn is caught and logged by the run, so without this check a row could
    // fail internally and show up only as odd waits.
    EXPECT_FALSE(logs.contains("运行错误")) << "the turn failed";
}

INSTANTIATE_TEST_SUITE_P(Rows, ActionRow, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<RowCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and wants them unique, so a new row needs a name of that
                             // form.
                             return std::string(info.param.name);
                         });

TEST(ActionTable, EverySimpleRowClicksTheMatchAndLogsItsLine) {
    // States found by a template, with the log line of their row.
    const std::pair<const char*, const char*> rows[] = {
        {"chaos_center", "前往混沌中心"}, {"remove_card_event", "移除卡牌"},
        {"confirm_option", "确认弹窗"},   {"close_view", "关闭视图"},
        {"continue_forward", "继续前进"}, {"card_reward_skip", "卡牌跳过"},
        {"wrong_page", "误入其他页面"},   {"delete_save", "删除存档"},
        {"dream_confirm", "梦境确认"},    {"inspiration_card", "灵感卡"},
        {"card_duplicate", "复制卡牌"},   {"card_convert", "卡牌转换"},
        {"event_dice", "事件骰子"},       {"dice_next", "骰子下一步"},
        {"bug_close", "国服bug关闭"},     {"neutral_card_skip", "中立卡片跳过"},
    };
    for (const auto& [tpl, line] : rows) {
        // A fresh harness per row keeps counters, configuration and recognised templates of one
        // state from influencing the next.
        Harness h;
        // The function returned by one() is called at once, which prepares this harness just as
        // the table rows do.
        one(tpl, {640, 480})(h);
        LogCapture logs;
        h.run();
        EXPECT_EQ(h.log.actions(), (Actions{"click 640,480", "sleep 1"})) << tpl;
        EXPECT_TRUE(logs.contains(std::string("INFO ") + line)) << tpl;
    }
    // States found only by pixel rules.
    const std::pair<const char*, const char*> pixel_rows[] = {
        {"retreat1", "齿轮图标"},
        {"attack_i", "攻击按钮"},
        {"off", "关闭窗口"},
        {"off1", "关闭窗口2"},
        {"delete1", "删除存档"},
        {"delete3", "删除存档"},
        {"button_confirm_purple", "紫色确认"},
        {"purple_confirm", "紫色确认2"},
        {"difficulty_confirm", "难度确认"},
        {"confirm_orange", "橙色确认"},
        {"button_extract", "提炼"},
        {"boss_room", "Boss房"},
        {"continue_orange", "橙色继续"},
        {"event_skip", "跳过事件"},
    };
    for (const auto& [state, line] : pixel_rows) {
        Harness h;
        // The gear icon is clicked directly only with this setting on. The comparison goes through
        // std::string because comparing the two character pointers would not compare the text.
        if (std::string(state) == "retreat1") h.doc->set({"game", "retreat_on_first_floor"}, true);
        by_rule(state)(h);
        LogCapture logs;
        h.run();
        EXPECT_EQ(h.log.actions(), (Actions{"click 100,1000", "sleep 1"})) << state;
        EXPECT_TRUE(logs.contains(std::string("INFO ") + line)) << state;
    }
}

TEST(ActionTable, CodexSelectCountsARunAndEmitsACopy) {
    Harness h;
    h.kit.library(*h.backends, {"codex_select", "combat_victory", "event_option"});
    h.add(h.kit.frame({{"codex_select", {400, 500}}}));
    h.add(h.kit.frame({{"event_option", {400, 500}}}));
    h.add(h.kit.frame({{"event_option", {400, 500}}}));
    h.add(h.kit.frame({{"combat_victory", {400, 500}}}));
    h.run();
    ASSERT_EQ(h.emissions.size(), 2u);
    EXPECT_EQ(h.emissions[0], (QVariantMap{{"runs", 1}, {"battles", 0}, {"events", 0}, {"recoveries", 0}}));
    // An event is counted once per visit of its screen, however many turns it takes,
    // and travels with the next emission.
    EXPECT_EQ(h.emissions[1], (QVariantMap{{"runs", 1}, {"battles", 1}, {"events", 1}, {"recoveries", 0}}));
}

// The victory screen stays while the game swallows its click: every look at it is the
// same battle. Another screen ends the visit; a blank look in between does not.
struct VisitCase {
    const char* name;
    std::vector<const char*> screens;  // template names; "" is a blank (UNKNOWN) frame
    int battles;
    int events;
};

class CountedOncePerVisit : public ::testing::TestWithParam<VisitCase> {};

TEST_P(CountedOncePerVisit, WhateverTheLooks) {
    const auto& c = GetParam();
    Harness h;
    h.kit.library(*h.backends, {"combat_victory", "event_option", "main_menu"});
    for (const char* name : c.screens)
        h.add(*name ? h.kit.frame({{name, {400, 500}}}) : h.kit.blank());
    LogCapture logs;
    h.run();
    EXPECT_EQ(logs.count("Battle #"), static_cast<std::size_t>(c.battles));
    const QVariantMap last = h.emissions.empty() ? QVariantMap() : h.emissions.back();
    EXPECT_EQ(last.value("events").toInt(), c.events);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CountedOncePerVisit,
    ::testing::Values(
        VisitCase{"OneVictoryLookedAtFourTimes",
                  {"combat_victory", "combat_victory", "combat_victory", "combat_victory"},
                  1,
                  0},
        VisitCase{"ABlankLookIsTheSameVisit", {"combat_victory", "", "combat_victory"}, 1, 0},
        VisitCase{"TwoVictoriesWithAScreenBetween", {"combat_victory", "main_menu", "combat_victory"}, 2, 0},
        VisitCase{"OneEventOverThreeTurnsThenAVictory",
                  {"event_option", "event_option", "event_option", "combat_victory"},
                  1,
                  1},
        VisitCase{"TwoEvents", {"event_option", "main_menu", "event_option", "combat_victory"}, 1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ActionTable, ACodexScreenSeenAgainIsTheSameRunUntilTheMainMenu) {
    Harness h;
    h.kit.library(*h.backends, {"codex_select", "main_menu"});
    // The second look: the first click was swallowed while the screen animated in.
    h.add(h.kit.frame({{"codex_select", {400, 500}}}));
    h.add(h.kit.frame({{"codex_select", {400, 500}}}));
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));
    h.add(h.kit.frame({{"codex_select", {400, 500}}}));
    h.run();
    ASSERT_EQ(h.emissions.size(), 2u);
    EXPECT_EQ(h.emissions[0]["runs"], 1);
    EXPECT_EQ(h.emissions[1]["runs"], 2);
    EXPECT_EQ(h.log.actions(), (Actions{"click 400,500", "sleep 1", "click 400,500", "sleep 1",
                                        "click 960,850", "sleep 1", "click 400,500", "sleep 1"}));
}

// The key is erased, not set to a wrong value. The state recognised by the rule waits for this
// interval and therefore fails, the run pauses 2 s, and the main menu on the next frame is handled
// normally because it does not need the key.
TEST(ActionTable, MissingScreenshotIntervalFailsTheTurnNotTheRun) {
    Harness h;
    h.doc->write([](Json& j) { j["timing"].erase("screenshot_interval"); });
    h.kit.rule(*h.backends, "run_end_rewards", 0);
    h.kit.library(*h.backends, {"main_menu"});
    h.add(h.kit.frame({}, {0}));
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));
    LogCapture logs;
    h.run();
    EXPECT_EQ(h.log.actions(), (Actions{"sleep 2", "click 960,850", "sleep 1"}));
    EXPECT_TRUE(logs.contains("ERROR 运行错误: ")) << "error line";
    EXPECT_TRUE(logs.contains("timing.screenshot_interval"));
}

// The wait before the victory click reads the erased key, so both turns fail before clicking,
// counting or emitting. Were the battle counted first, the unchanged screen would raise the
// counter again on each failed turn. An absent key is an error here, while a value of the wrong
// type falls back to a default.
TEST(ActionTable, MissingPostClickWaitAtVictoryDoesNotCountTheVictoryAgain) {
    Harness h;
    h.doc->write([](Json& j) { j["timing"].erase("post_click_wait"); });
    one("combat_victory", {960, 700})(h);
    h.add(h.kit.frame({{"combat_victory", {960, 700}}}));
    LogCapture logs;
    h.run();
    EXPECT_EQ(h.log.actions(), (Actions{"sleep 2", "sleep 2"}));
    EXPECT_EQ(logs.count("timing.post_click_wait"), 2u);
    EXPECT_TRUE(h.emissions.empty());
}

TEST(ActionTable, FirstBuffClicksTheRegionCentreThenFollowUpClicksTheOptionTwice) {
    Harness h;
    h.kit.library(*h.backends, {"buff_select", "event_option2", "main_menu"});
    // The region is left, top, width and height. Its centre is 300 + 400 / 2 = 500 and 300 + 201 /
    // 2 = 400.5; the odd height shows that the half is cut off, giving 500,400.
    h.doc->set({"click_points", "buff_first_region"}, Json::array({300, 300, 400, 201}));
    h.add(h.kit.frame({{"buff_select", {960, 200}}}));
    // Both templates are visible, and the pending follow-up takes the option instead of selecting
    // the buff again. The option at 700,640 is clicked 112 pixels to its left, at 588.
    h.add(h.kit.frame({{"buff_select", {960, 200}}, {"event_option2", {700, 640}}}));
    h.add(h.kit.frame({{"buff_select", {960, 200}}}));  // buff taken: only waits
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));
    h.add(h.kit.frame({{"buff_select", {960, 200}}}));  // a new run: taken again
    LogCapture logs;
    h.run();
    EXPECT_EQ(h.log.actions(),
              (Actions{"click 500,400", "sleep 1",                                  // first buff
                       "click 588,640", "sleep 0.2", "click 588,640", "sleep 0.2",  // follow-up
                       "sleep 0.5", "sleep 1",                                      // buff_done
                       "click 960,850", "sleep 1",                                  // main menu
                       "click 500,400", "sleep 1"}));
    // One selection for each of the two runs; the main menu between them is what allows the
    // second.
    EXPECT_EQ(logs.count("Buff模式 首次选择"), 2u);
    EXPECT_TRUE(logs.contains("Buff event_option2 点击2次 (1.00)"));
}

// The first buff click and what the game shows after it. The clock moves only by the
// turns' waits and by the jumps written here; the click is made at 1000 s.
struct BuffScreen {
    // Moved: the buff screen with its picture changed since the click (the game is
    // answering, the option not shown yet).
    enum Kind { Buff, Moved, Option, Other } kind;
    double advance = 0.0;  // seconds the clock jumps before this frame is captured
};

// An empty logs list is a statement too: the test then requires that no warning about selecting
// again was written.
struct BuffCase {
    const char* name;
    std::vector<BuffScreen> screens;
    Actions actions;
    int selections;                      // "Buff模式 首次选择" lines
    std::vector<std::string> logs = {};  // fragments that must be logged
};

const BuffCase kBuffCases[] = {
    // The click answered: the option is taken, and the buff screen seen right after
    // the answer only waits.
    {"TakenClickIsFollowedUpOnce",
     {{BuffScreen::Buff}, {BuffScreen::Option}, {BuffScreen::Buff}},
     {"click 960,200", "sleep 1", "click 588,640", "sleep 0.2", "click 588,640", "sleep 0.2", "sleep 0.5",
      "sleep 1"},
     1},
    // An answer that comes late is still taken, however late.
    {"LateAnswerIsStillTaken",
     {{BuffScreen::Buff}, {BuffScreen::Moved}, {BuffScreen::Option, 30.0}},
     {"click 960,200", "sleep 1", "sleep 0.5", "click 588,640", "sleep 0.2", "click 588,640", "sleep 0.2"},
     1},
    // The click was swallowed on a screen that moves: the follow-up waits on the buff
    // screen until five seconds after the click (4.9 s still waits), then gives the buff
    // up, and the next turn selects it again.
    {"SwallowedClickOnAMovingScreenIsMadeAgainAfterTheBound",
     {{BuffScreen::Buff},
      {BuffScreen::Moved},
      {BuffScreen::Moved, 3.4},
      {BuffScreen::Moved},
      {BuffScreen::Moved},
      {BuffScreen::Option}},
     {"click 960,200", "sleep 1", "sleep 0.5", "sleep 0.5", "click 960,200", "sleep 1", "click 588,640",
      "sleep 0.2", "click 588,640", "sleep 0.2"},
     2,
     {"WARNING Buff选择 5 秒内未见响应，重新选择"}},
    // The click was swallowed on a screen that did not move at all: the first look, a
    // second after the click, selects the buff again, without waiting for the bound.
    {"SwallowedClickOnAStillScreenIsMadeAgainAtTheFirstLook",
     {{BuffScreen::Buff}, {BuffScreen::Buff}, {BuffScreen::Buff}, {BuffScreen::Option}},
     {"click 960,200", "sleep 1", "click 960,200", "sleep 1", "click 588,640", "sleep 0.2", "click 588,640",
      "sleep 0.2"},
     2,
     {"INFO Buff选择后画面未变化，重新选择"}},
    // A look that comes sooner than a second after the click still waits.
    {"StillScreenLookedAtTooSoonWaits",
     {{BuffScreen::Buff}, {BuffScreen::Buff, -0.5}, {BuffScreen::Option}},
     {"click 960,200", "sleep 1", "sleep 0.5", "click 588,640", "sleep 0.2", "click 588,640", "sleep 0.2"},
     1},
    // The follow-up ended on another screen while the click was swallowed: the buff
    // screen only waits until five seconds after the click, then is selected again.
    {"BuffScreenBackAfterTheFollowUpEndedIsSelectedAgainAfterTheBound",
     {{BuffScreen::Buff}, {BuffScreen::Other}, {BuffScreen::Buff}, {BuffScreen::Buff, 3.0}},
     {"click 960,200", "sleep 1", "sleep 0.5", "sleep 1", "click 960,200", "sleep 1"},
     2,
     {"WARNING Buff界面 5 秒后仍在，重新选择"}},
    // The option clicks were swallowed too: the option still showing is clicked again,
    // and the first other frame is the table's.
    {"SwallowedOptionClicksAreMadeAgain",
     {{BuffScreen::Buff}, {BuffScreen::Option}, {BuffScreen::Option}, {BuffScreen::Other}},
     {"click 960,200", "sleep 1", "click 588,640", "sleep 0.2", "click 588,640", "sleep 0.2", "click 588,640",
      "sleep 0.2", "click 588,640", "sleep 0.2", "sleep 0.5", "sleep 1"},
     1},
    // Looks that come quickly, within five seconds of the first option click, all click
    // the option again, however many.
    {"OptionClickedAgainOnEveryLookWithinTheBound",
     {{BuffScreen::Buff},
      {BuffScreen::Option},
      {BuffScreen::Option},
      {BuffScreen::Option},
      {BuffScreen::Option}},
     {"click 960,200", "sleep 1", "click 588,640", "sleep 0.2", "click 588,640", "sleep 0.2", "click 588,640",
      "sleep 0.2", "click 588,640", "sleep 0.2", "click 588,640", "sleep 0.2", "click 588,640", "sleep 0.2",
      "click 588,640", "sleep 0.2", "click 588,640", "sleep 0.2"},
     1},
    // An option still there after three looks and five seconds is left to the table, as
    // any event screen; a slow look after five seconds alone still clicks it.
    {"OptionLeftToTheEventSweepAfterThreeLooksAndFiveSeconds",
     {{BuffScreen::Buff},
      {BuffScreen::Option},
      {BuffScreen::Option, 5.0},
      {BuffScreen::Option},
      {BuffScreen::Option}},
     {"click 960,200", "sleep 1",   "click 588,640",  "sleep 0.2", "click 588,640",  "sleep 0.2",
      "click 588,640", "sleep 0.2", "click 588,640",  "sleep 0.2", "click 588,640",  "sleep 0.2",
      "click 588,640", "sleep 0.2", "click 1350,640", "sleep 0.2", "click 1350,640", "sleep 0.2",
      "click 990,640", "sleep 0.2", "click 990,640",  "sleep 0.2", "click 600,640",  "sleep 0.2",
      "click 600,640", "sleep 0.2", "sleep 1"},
     1},
};

class FirstBuffAnswer : public ::testing::TestWithParam<BuffCase> {};

TEST_P(FirstBuffAnswer, IsFollowedUpOrTheBuffIsSelectedAgain) {
    const BuffCase& c = GetParam();
    Harness h;
    h.kit.library(*h.backends, {"buff_select", "event_option2"});
    h.kit.rule(*h.backends, "run_end_rewards", 0);
    for (const auto& screen : c.screens) {
        switch (screen.kind) {
            case BuffScreen::Buff:
                h.add(h.kit.frame({{"buff_select", {960, 200}}}), screen.advance);
                break;
            case BuffScreen::Moved: {
                cv::Mat moved = h.kit.frame({{"buff_select", {960, 200}}});
                cv::rectangle(moved, cv::Rect(0, 600, 500, 300), cv::Scalar::all(255), cv::FILLED);
                h.add(moved, screen.advance);
                break;
            }
            case BuffScreen::Option:  // the buff's option, as the game shows it after the buff
                h.add(h.kit.frame({{"event_option2", {700, 640}}}), screen.advance);
                break;
            case BuffScreen::Other:
                h.add(h.kit.frame({}, {0}), screen.advance);
                break;
        }
    }
    LogCapture logs;
    h.run();
    EXPECT_EQ(h.log.actions(), c.actions);
    EXPECT_EQ(logs.count("Buff模式 首次选择"), static_cast<std::size_t>(c.selections));
    for (const auto& fragment : c.logs)
        EXPECT_TRUE(logs.contains(fragment)) << fragment;
    if (c.logs.empty()) EXPECT_FALSE(logs.contains("重新选择"));
    EXPECT_FALSE(logs.contains("运行错误"));
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstBuffAnswer, ::testing::ValuesIn(kBuffCases),
                         [](const ::testing::TestParamInfo<BuffCase>& info) {
                             return std::string(info.param.name);
                         });

// An absent region is no error: the click falls back to the centre of the recognised template.
// Only a region that is present but malformed fails the turn.
TEST(ActionTable, FirstBuffWithoutRegionClicksTheMatch) {
    Harness h;
    one("buff_select", {960, 200})(h);
    h.run();
    EXPECT_EQ(h.log.actions(), (Actions{"click 960,200", "sleep 1"}));
}

// A malformed region fails the turn before the buff is counted as taken: the error
// repeats each time the screen is seen, and nothing else changes.
class BadBuffRegion : public ::testing::TestWithParam<Json> {};

TEST_P(BadBuffRegion, FailsEveryTurnOnTheBuffScreenUntilMended) {
    Harness h;
    h.doc->set({"click_points", "buff_first_region"}, GetParam());
    h.kit.library(*h.backends, {"buff_select"});
    for (int turn = 0; turn < 3; ++turn)
        h.add(h.kit.frame({{"buff_select", {960, 200}}}));
    // Mended during the run: the next buff screen is taken at the region's centre.
    h.clock.on_sleep = [&](double) {
        if (h.script.steps.size() == 1)
            h.doc->set({"click_points", "buff_first_region"}, Json::array({300, 300, 400, 200}));
    };
    LogCapture logs;
    h.run();
    EXPECT_EQ(h.log.actions(), (Actions{"sleep 2", "sleep 2", "click 500,400", "sleep 1"}));
    EXPECT_EQ(logs.count("ERROR 运行错误: 配置项 click_points.buff_first_region"), 2u);
    EXPECT_EQ(logs.count("Buff模式 首次选择"), 1u);
}

// Covers too few and too many numbers, an empty array, a text among the numbers, a text in place
// of the array, and null. Null counts as a malformed value and not as an absent region, so it does
// not fall back to the match.
INSTANTIATE_TEST_SUITE_P(Values, BadBuffRegion,
                         ::testing::Values(Json::array({300, 300, 400}), Json(nullptr), Json::array(),
                                           Json::array({300, "300", 400, 200}), Json("300,300,400,200"),
                                           Json::array({300, 300, 400, 200, 5})));

TEST(ActionTable, TimingValueOfTheWrongTypeFallsBackToItsDefaultWithOneWarningPerRun) {
    Harness h;
    h.doc->set({"timing", "post_click_wait"}, "1");
    one("combat_victory", {960, 700})(h);
    h.add(h.kit.frame({{"combat_victory", {960, 700}}}));
    LogCapture logs;
    h.run();
    EXPECT_EQ(h.log.actions(),
              (Actions{"sleep 1", "click 960,700", "sleep 1", "sleep 1", "click 960,700", "sleep 1"}));
    EXPECT_EQ(logs.count("WARNING 配置项 timing.post_click_wait 不是数字"), 1u);
    EXPECT_FALSE(logs.contains("运行错误"));
    ASSERT_EQ(h.emissions.size(), 1u) << "two looks at one victory screen are one battle";
}

// Unlike post_click_wait, this setting has no fallback for a wrong type. The array holds a usable
// number, but it is not unwrapped, so the turn fails and only the 2 s error pause is recorded.
TEST(ActionTable, ScreenshotIntervalOfTheWrongTypeFailsTheTurnNamingIt) {
    Harness h;
    h.doc->set({"timing", "screenshot_interval"}, Json::array({0.5}));
    h.kit.rule(*h.backends, "run_end_rewards", 0);
    h.add(h.kit.frame({}, {0}));
    LogCapture logs;
    h.run();
    EXPECT_EQ(h.log.actions(), (Actions{"sleep 2"}));
    EXPECT_TRUE(logs.contains("ERROR 运行错误: 配置项 timing.screenshot_interval 不是数字"));
}

TEST(ActionTable, RoomPriorityChangedDuringTheRunAppliesAtTheNextTurn) {
    Harness h;
    h.kit.library(*h.backends, {"room_event", "room_battle"});
    // The same image serves both turns, so a different click can only come from the changed
    // priority.
    const cv::Mat screen = h.kit.frame({{"room_battle", {400, 500}}, {"room_event", {900, 500}}});
    h.add(screen);
    h.add(screen);
    bool changed = false;
    h.clock.on_sleep = [&](double) {
        // Set during the first wait, when the first turn has already clicked the event room. The
        // flag keeps later waits from setting it again.
        if (!changed) h.doc->set({"room_priority"}, Json::array({"room_battle"}));
        changed = true;
    };
    h.run();
    // The second turn clicks the battle room and has two waits, because that room adds a second of
    // its own before the closing one.
    EXPECT_EQ(h.log.actions(), (Actions{"click 900,500", "sleep 1", "click 400,500", "sleep 1", "sleep 1"}));
}

}  // namespace
}  // namespace kestrow::test
