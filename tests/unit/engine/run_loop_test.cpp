// The run loop: start-up reads and bindings, the modes and their precedence,
// UNKNOWN counting, the retreat feature, pause and stop.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "core/config/paths.h"
#include "core/matcher/template_matcher.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/engine/engine_fakes.h"

namespace kestrow::test {
namespace {

using Actions = std::vector<std::string>;

// Exact match on a whole event string, so "set_window 4242" is found but a shared prefix such as
// "set_window" is not.
bool has(const std::vector<std::string>& v, const std::string& e) {
    return std::find(v.begin(), v.end(), e) != v.end();
}

// ---- start ----

class MissingRequiredKey : public ::testing::TestWithParam<KeyPath> {};

// Removes one key from an otherwise complete document and expects the run to give up during
// start-up. A main-menu template and a matching frame are still supplied, so a run that got past
// the check would leave events behind and fail the test.
TEST_P(MissingRequiredKey, EndsTheRunBeforeAnythingIsBound) {
    Harness h;
    const KeyPath key = GetParam();
    // A one-part path drops a whole top-level section, while a two-part path such as
    // game/resolution drops one entry and leaves the rest of its section in place.
    h.doc->write([&](Json& j) {
        if (key.size() == 1)
            j.erase(key[0]);
        else
            j[key[0]].erase(key[1]);
    });
    h.kit.library(*h.backends, {"main_menu"});
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));
    LogCapture logs;
    h.run();
    // The streamed text is evaluated only when the expectation fails, and then events is not
    // empty, so front() is valid there.
    EXPECT_TRUE(h.log.events.empty()) << "bound or acted: " << h.log.events.front();
    EXPECT_TRUE(logs.contains("ERROR ")) << "no error line";
    EXPECT_TRUE(logs.contains(key_path_text(key)));
    // Neither banner may appear: a run refused at start-up has not begun, so it must not log an
    // end either.
    EXPECT_FALSE(logs.contains("=== 开始运行"));
    EXPECT_FALSE(logs.contains("=== 运行结束"));
}

INSTANTIATE_TEST_SUITE_P(Keys, MissingRequiredKey,
                         ::testing::Values(KeyPath{"game"}, KeyPath{"game", "resolution"},
                                           KeyPath{"click_points"}, KeyPath{"timing"}));

TEST(RunStart, ReportsTheMissingKeyToTheCaller) {
    Harness h;
    h.doc->write([](Json& j) { j.erase("timing"); });
    AutomationWorker worker(h.doc, h.backends,
                            std::shared_ptr<engine::Clock>(&h.clock, [](engine::Clock*) {}));
    worker.execute();
    ASSERT_TRUE(worker.start_error());
    EXPECT_NE(worker.start_error()->find("timing"), std::string::npos);
}

// Nothing reads card_hand or combat (the game's own auto-battle plays the battles),
// so a run does not demand them.
TEST(RunStart, StartsWithoutTheSectionsNothingReads) {
    Harness h;
    h.doc->write([](Json& j) {
        j.erase("card_hand");
        j.erase("combat");
    });
    h.kit.library(*h.backends, {"main_menu"});
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));
    LogCapture logs;
    h.run();
    EXPECT_TRUE(logs.contains("=== 开始运行"));
    EXPECT_FALSE(logs.contains("缺少必需的配置项"));
}

// Pins the start-up order as an exact prefix of the event log: capturer and device, templates,
// rules, input, then the keep-awake guard. Reordering these steps in the engine fails this test
// even if each of them still happens.
TEST(RunStart, BindsTheSelectedDeviceAndTakesTheGuard) {
    Harness h;
    h.backends->selected_device = "127.0.0.1:5555";
    h.backends->hwnd = 77;  // a device selection wins over any window
    LogCapture logs;
    h.add(h.kit.blank());
    h.run();
    const Actions expected_start = {
        "make_capturer adb", "set_device 127.0.0.1:5555", "templates templates_sim", "rules templates_sim",
        "make_input adb",    "keep_mouse false",          "make_keep_awake",         "keep_awake.enable"};
    // Must hold before the prefix is copied: with fewer events, begin() + expected_start.size()
    // would run past the end of the vector.
    ASSERT_GE(h.log.events.size(), expected_start.size());
    EXPECT_EQ(Actions(h.log.events.begin(), h.log.events.begin() + expected_start.size()), expected_start);
    // The guard is released as the very last event, after everything else the run did.
    EXPECT_EQ(h.log.events.back(), "keep_awake.disable");
    const auto lines = logs.messages();
    EXPECT_TRUE(logs.contains("INFO 锁定 ADB 设备: 127.0.0.1:5555 捕获方式=adb"));
    EXPECT_TRUE(logs.contains("INFO === 开始运行 [配置: templates_sim] ==="));
    EXPECT_TRUE(logs.contains("INFO === 运行结束 ==="));
}

TEST(RunStart, BindsTheWindowWhenNoDeviceIsSelected) {
    Harness h;
    h.backends->selected_device.reset();
    h.backends->hwnd = 4242;
    h.doc->write([](Json& j) {
        j["game"]["capture_method"] = "  PrintWindow ";
        j.erase("template_profile");
    });
    LogCapture logs;
    h.add(h.kit.blank());
    h.run();
    EXPECT_TRUE(has(h.log.events, "set_window 4242"));
    EXPECT_TRUE(logs.contains("INFO 锁定游戏窗口: 句柄=4242 捕获方式=printwindow"));
    // Without a profile the folder is templates_cn and only the shared rule file is read.
    EXPECT_TRUE(has(h.log.events, "templates templates_cn"));
    EXPECT_TRUE(has(h.log.events, "rules (none)"));
}

// A run with nothing to run on is refused with one line saying what is missing:
// nothing captured, nothing clicked, no start line.
struct NothingToRunOnCase {
    const char* name;
    bool target;
    bool templates;
    const char* line;
};

class NothingToRunOn : public ::testing::TestWithParam<NothingToRunOnCase> {};

TEST_P(NothingToRunOn, IsRefusedWithOneLine) {
    const auto& c = GetParam();
    Harness h;
    if (!c.target) h.backends->selected_device.reset();
    h.backends->placeholder_template = c.templates;
    std::vector<std::pair<QString, QString>> ended;
    LogCapture logs;
    h.add(h.kit.blank());
    h.run([&](AutomationWorker& worker) {
        QObject::connect(&worker, &AutomationWorker::run_ended,
                         [&](const QString& event, const QString& text) { ended.emplace_back(event, text); });
    });
    EXPECT_EQ(logs.count("ERROR "), 1u);
    EXPECT_TRUE(logs.contains(std::string("ERROR ") + c.line)) << c.line;
    EXPECT_FALSE(has(h.log.events, "capture"));
    EXPECT_FALSE(logs.contains("=== 开始运行"));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].first, "start_failed");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NothingToRunOn,
    ::testing::Values(NothingToRunOnCase{"NoTarget", false, true, "未选择目标窗口或 ADB 设备，无法开始运行"},
                      NothingToRunOnCase{"NoTemplate", true, false,
                                         "模板目录 templates/templates_sim 中没有模板图片，无法开始运行"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunStart, TheEndReasonIsKeptInOnePlace) {
    Harness h;
    h.backends->selected_device.reset();
    AutomationWorker refused(h.doc, h.backends,
                             std::shared_ptr<engine::Clock>(&h.clock, [](engine::Clock*) {}));
    refused.execute();
    EXPECT_EQ(refused.end_reason(), engine::RunEnd::StartFailed);
    EXPECT_EQ(engine::run_end_exit_status(refused.end_reason()), 1);

    Harness stopped;
    stopped.add(stopped.kit.blank());
    AutomationWorker worker(stopped.doc, stopped.backends,
                            std::shared_ptr<engine::Clock>(&stopped.clock, [](engine::Clock*) {}));
    EXPECT_EQ(worker.end_reason(), engine::RunEnd::Running);
    stopped.script.on_dry = [&worker] { worker.request_stop(engine::RunEnd::TimeLimit); };
    worker.request_stop(engine::RunEnd::TimeLimit);
    worker.request_stop();  // a later reason does not replace the first
    worker.execute();
    EXPECT_EQ(worker.end_reason(), engine::RunEnd::TimeLimit);
    EXPECT_EQ(engine::run_end_key(worker.end_reason()), "time_limit");
    EXPECT_EQ(engine::run_end_exit_status(engine::RunEnd::Stuck), 3);
}

// A device selected while the Settings name window methods: the run captures and
// clicks through adb all the same; a window never through adb.
struct MethodsCase {
    const char* name;
    bool device;
    const char* capture;
    const char* input;
    const char* made_capture;
    const char* made_input;
};

class MethodsFollowTheTarget : public ::testing::TestWithParam<MethodsCase> {};

TEST_P(MethodsFollowTheTarget, WhateverTheSettingsSay) {
    const auto& c = GetParam();
    Harness h;
    if (!c.device) {
        h.backends->selected_device.reset();
        h.backends->hwnd = 4242;
    }
    h.doc->write([&](Json& j) {
        j["game"]["capture_method"] = c.capture;
        j["game"]["input_backend"] = c.input;
        j["game"]["prev_capture_method"] = "printwindow";
    });
    LogCapture logs;
    h.add(h.kit.blank());
    h.run();
    EXPECT_TRUE(has(h.log.events, std::string("make_capturer ") + c.made_capture));
    EXPECT_TRUE(has(h.log.events, std::string("make_input ") + c.made_input));
    EXPECT_FALSE(logs.contains("未选择目标窗口"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MethodsFollowTheTarget,
    ::testing::Values(
        MethodsCase{"DeviceWithWindowMethods", true, "printwindow", "postmessage", "adb", "adb"},
        MethodsCase{"DeviceWithAdbMethods", true, "adb", "adb", "adb", "adb"},
        MethodsCase{"WindowWithAdbMethods", false, "adb", "adb", "printwindow", "postmessage"},
        MethodsCase{"WindowWithWindowMethods", false, "dxgi", "sendinput", "dxgi", "sendinput"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunStart, PreventLockOffNeverTakesTheGuard) {
    Harness h;
    h.doc->set({"game", "prevent_lock"}, false);
    h.add(h.kit.blank());
    h.run();
    EXPECT_FALSE(has(h.log.events, "keep_awake.enable"));
}

// Modes that only a template or a rule can end are reported when the run starts.
struct EndlessModeCase {
    // Becomes the suffix of the generated test name, so it must be unique within the table and
    // hold just letters, digits or underscores.
    const char* name;
    std::vector<std::string> templates;
    bool retreat_setting;
    bool retreat_rule;
    const char* mission;
    // The two flags are the expected outcome, not input. Each states whether its warning has to
    // appear, and false means it must be absent.
    bool codex_warning;
    bool retreat_warning;
};

// The codex warning needs both settle_done templates to be missing, so either one silences it. The
// retreat warning needs the setting on and no retreat_btn rule. The season_reroll row meets both
// conditions and still expects silence, which ties the warnings to the mission.
const EndlessModeCase kEndlessModes[] = {
    {"NoSettleDoneTemplate", {"main_menu"}, false, false, "zero_system", true, false},
    {"EitherSettleDoneEndsCodexMode", {"settle_done_2"}, false, false, "zero_system", false, false},
    {"RetreatOnWithoutRetreatRule", {"settle_done_1"}, true, false, "zero_system", false, true},
    {"RetreatOnWithRetreatRule", {"settle_done_1"}, true, true, "zero_system", false, false},
    {"RetreatRuleUnusedWhenOff", {"settle_done_1"}, false, false, "zero_system", false, false},
    {"SeasonRerollHasNeitherMode", {"main_menu"}, true, false, "season_reroll", false, false},
};

class EndlessModes : public ::testing::TestWithParam<EndlessModeCase> {};

TEST_P(EndlessModes, AreWarnedAboutAtRunStart) {
    const EndlessModeCase& c = GetParam();
    Harness h;
    for (const auto& name : c.templates)
        h.kit.library(*h.backends, {name});
    if (c.retreat_rule) h.kit.rule(*h.backends, "retreat_btn", 0);
    h.doc->set({"game", "retreat_on_first_floor"}, c.retreat_setting);
    h.doc->set({"game", "mission"}, c.mission);
    h.add(h.kit.blank());
    LogCapture logs;
    h.run();
    EXPECT_EQ(logs.contains("WARNING 模板中没有 settle_done_1 或 settle_done_2"), c.codex_warning);
    EXPECT_EQ(logs.contains("WARNING 已开启首层撤退，但没有状态为 retreat_btn 的像素规则"),
              c.retreat_warning);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndlessModes, ::testing::ValuesIn(kEndlessModes),
                         [](const ::testing::TestParamInfo<EndlessModeCase>& info) {
                             return std::string(info.param.name);
                         });

// A season reroll that never sees the season map ends once its bound has passed, and
// the operator is told why (the window's and the webhook's notice).
TEST(SeasonRerollRun, AwayFromTheMapEndsTheRunWithItsEvent) {
    Harness h;
    TempDir base;
    set_base_dir(base.path());  // a missed buff scan leaves its picture there
    h.doc->set({"game", "mission"}, "season_reroll");
    h.doc->set({"ocr", "entry_keywords"}, Json::array({"M"}));
    h.doc->set({"ocr", "season_map_seconds"}, 30);
    h.kit.library(*h.backends, {"main_menu"});
    for (int i = 0; i < 10; ++i)
        h.add(h.kit.frame({{"main_menu", {960, 850}}}), 10.0);
    std::vector<std::pair<QString, QString>> ended;
    LogCapture logs;
    h.run([&](AutomationWorker& worker) {
        QObject::connect(&worker, &AutomationWorker::run_ended,
                         [&](const QString& event, const QString& text) { ended.emplace_back(event, text); });
    });
    set_base_dir({});
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].first, "season_map_unreached");
    EXPECT_TRUE(ended[0].second.contains(QStringLiteral("30 秒内未到达赛季图")))
        << ended[0].second.toStdString();
    EXPECT_TRUE(logs.contains("ERROR 30 秒内未到达赛季图（当前画面 main_menu）"));
    EXPECT_FALSE(h.script.steps.empty()) << "the run went on to the end of the script";
    EXPECT_TRUE(logs.contains("INFO === 运行结束 ==="));
}

// The match centre (300, 200) at scale 2 must be clicked at (600, 400). The frame size is passed
// on as captured, 1280x720, without the scale.
TEST(ClickPath, MapsEveryFramePointAndPassesTheFrameSize) {
    Harness h;
    h.script.scale = 2;
    h.script.resolution = {1280, 720};
    h.kit.library(*h.backends, {"main_menu"});
    h.add(h.kit.frame({{"main_menu", {300, 200}}}));
    h.run();
    EXPECT_TRUE(has(h.log.events, "click 600,400"));
    EXPECT_TRUE(has(h.log.events, "size 1280x720"));
}

// ---- state lines and UNKNOWN ----

// The target gone: the turns only wait, longer each time (1 s doubling to 30 s on a
// device), nothing is detected or clicked; the first turn with it back acts at once.
TEST(RunLoop, ALostTargetIsWaitedForWithLongerAndLongerTurns) {
    Harness h;
    h.kit.library(*h.backends, {"main_menu"});
    for (int i = 0; i < 8; ++i)
        h.add(h.kit.frame({{"main_menu", {960, 850}}}));
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));
    h.backends->target_lost = true;
    h.clock.on_sleep = [&](double) {
        if (h.script.steps.size() == 1) h.backends->target_lost = false;
    };
    LogCapture logs;
    h.run();
    EXPECT_EQ(h.log.actions(), (Actions{"sleep 1", "sleep 2", "sleep 4", "sleep 8", "sleep 16", "sleep 30",
                                        "sleep 30", "sleep 30", "click 960,850", "sleep 1"}));
    EXPECT_EQ(logs.count("状态 "), 1u) << "nothing detected while the target was gone";
}

TEST(RunLoop, StateChangeLinesStartFromNothing) {
    // Three frames give two lines: none to main_menu, then main_menu to unknown. The repeated main
    // menu in between logs nothing, since a line is written on a change of state and not on each
    // turn.
    Harness h;
    h.kit.library(*h.backends, {"main_menu"});
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));
    h.add(h.kit.blank());
    LogCapture logs;
    h.run();
    EXPECT_TRUE(logs.contains("INFO 状态 无 -> main_menu"));
    EXPECT_EQ(logs.count("状态 "), 2u);
    EXPECT_TRUE(logs.contains("INFO 状态 main_menu -> unknown"));
}

// Each detected frame goes to the journal after detection; a repeated look is kept once.
TEST(RunLoop, DetectedFramesOfANewLookGoToTheJournal) {
    Harness h;
    TempDir dir;
    h.backends->journal_dir = dir / "journal";
    h.kit.library(*h.backends, {"main_menu"});
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));
    h.add(h.kit.blank());
    h.run();
    std::vector<std::string> states;
    for (const auto& e : std::filesystem::directory_iterator(dir / "journal"))
        if (e.path().extension() == ".json") states.push_back(read_text(e.path()));
    ASSERT_EQ(states.size(), 2u);
    std::sort(states.begin(), states.end());
    const Json first = Json::parse(states[0]);
    const Json second = Json::parse(states[1]);
    EXPECT_EQ(first["state"], "main_menu");
    EXPECT_EQ(first["decided"], "main_menu");
    EXPECT_EQ(second["state"], "unknown");
    EXPECT_TRUE(second["decided"].is_null());
}

struct UnknownCase {
    int unknown_turns;
    std::size_t warnings;
};

class UnknownCounting : public ::testing::TestWithParam<UnknownCase> {};

// The warning comes on turns 50 and 100 of an unbroken row, so 49 turns give none and 100 give
// two. The 49 blanks after the known frame must add no warning: if the count were not reset there,
// the 49-turn case would reach 50 and fail.
TEST_P(UnknownCounting, WarnsOnEveryFiftiethTurnInARow) {
    Harness h;
    h.kit.rule(*h.backends, "main_menu", 0);  // a pixel rule keeps 150 detections cheap
    const cv::Mat blank = h.kit.blank();
    for (int i = 0; i < GetParam().unknown_turns; ++i)
        h.add(blank);
    h.add(h.kit.frame({}, {0}));
    // After a known state the count starts again.
    for (int i = 0; i < 49; ++i)
        h.add(blank);
    LogCapture logs;
    h.run();
    EXPECT_EQ(logs.count("WARNING 50次未知状态"), GetParam().warnings);
    const auto actions = h.log.actions();
    // Each unknown turn sleeps 0.05 s once, whether or not it warns. The known frame in the middle
    // adds no such sleep, hence turns + 49.
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "sleep 0.05"), GetParam().unknown_turns + 49);
}

INSTANTIATE_TEST_SUITE_P(Counts, UnknownCounting,
                         ::testing::Values(UnknownCase{49, 0}, UnknownCase{50, 1}, UnknownCase{100, 2}));

// ---- modes ----

TEST(BuffFollowUp, UnknownKeepsItAndAnotherStateEndsItWithoutAClick) {
    Harness h;
    h.kit.library(*h.backends, {"buff_select", "main_menu", "event_option2"});
    h.add(h.kit.frame({{"buff_select", {960, 200}}}));
    h.add(h.kit.blank());  // UNKNOWN: follow-up stays
    // Still the buff screen, moving as it answers: waits.
    cv::Mat answering = h.kit.frame({{"buff_select", {960, 200}}});
    cv::rectangle(answering, cv::Rect(0, 600, 500, 300), cv::Scalar::all(255), cv::FILLED);
    h.add(answering);
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));  // ends the follow-up, no click
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));  // the table again
    h.run();
    EXPECT_EQ(h.log.actions(),
              (Actions{"click 960,200", "sleep 1", "sleep 0.05", "sleep 0.5", "click 960,850", "sleep 1"}));
}

// Once entered, the mode outlives frames that show other screens. The main menu is visible in the
// last four frames, yet it is clicked just once, after settle_done_1 has ended the mode.
TEST(CodexSynthesis, PersistsThroughOtherStatesUntilSettled) {
    Harness h;
    h.kit.library(*h.backends, {"codex_synth", "codex_btn3", "main_menu", "settle_done_1"});
    h.add(h.kit.frame({{"codex_synth", {700, 700}}}));
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));  // mode holds: no main-menu click
    h.add(h.kit.frame({{"main_menu", {960, 850}}, {"codex_btn3", {400, 900}}}));
    h.add(h.kit.frame({{"main_menu", {960, 850}}, {"settle_done_1", {1200, 300}}}));
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));  // mode over: the table acts
    LogCapture logs;
    h.run();
    // For codex_btn3 found at (400, 900) the first click goes 300 pixels higher, to (400, 600).
    // After 0.2 s the button itself is clicked.
    EXPECT_EQ(h.log.actions(), (Actions{"click 700,700", "sleep 1",  // synth button
                                        "sleep 0.5",                 // nothing found
                                        "click 400,600", "sleep 0.2", "click 400,900", "sleep 1",  // btn3
                                        "sleep 1",                                                 // settled
                                        "click 960,850", "sleep 1"}));
    EXPECT_TRUE(logs.contains("合成点击codex_synth"));
    EXPECT_TRUE(logs.contains("合成 codex_btn3 (1.00) 往上300像素点击"));
    EXPECT_TRUE(logs.contains("法典合成完成"));
}

// The same button is shown twice. With the switch off the first turn waits 0.5 s instead of
// clicking; the switch is turned on during that wait, and the second turn clicks.
TEST(CodexSynthesis, ButtonOneIsNeverClickedWhenSwitchedOff) {
    Harness h;
    h.doc->set({"codex_use_btn1"}, false);
    h.kit.library(*h.backends, {"codex_btn1"});
    h.add(h.kit.frame({{"codex_btn1", {700, 700}}}));
    h.add(h.kit.frame({{"codex_btn1", {700, 700}}}));
    bool switched = false;
    // The hook runs inside the worker's own sleep, which places the change between two turns
    // without a second thread. The flag limits it to the first sleep.
    h.clock.on_sleep = [&](double) {
        if (!switched) h.doc->set({"codex_use_btn1"}, true);  // read again at every turn
        switched = true;
    };
    LogCapture logs;
    h.run();
    EXPECT_EQ(h.log.actions(), (Actions{"sleep 0.5", "click 700,700", "sleep 1"}));
    EXPECT_TRUE(logs.contains("合成 codex_btn1 (1.00)"));
}

// The settle picture went by unseen: after twenty seconds without anything to click
// (19.9 s still hold) the mode is left and the action table takes the turns again.
TEST(CodexSynthesis, IsLeftAfterTwentySecondsWithNothingToClick) {
    // Idle time starts at the second frame. One 0.5 s wait plus the 19.4 s delay makes 19.9 s, so
    // the mode holds; the next 0.5 s makes 20.4 s and it is left. That turn still waits, so the
    // main menu is clicked one frame later.
    Harness h;
    h.kit.library(*h.backends, {"codex_synth", "main_menu", "settle_done_1"});
    h.add(h.kit.frame({{"codex_synth", {700, 700}}}));
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));  // idle from here
    h.add(h.kit.frame({{"main_menu", {960, 850}}}), 19.4);
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));  // 20.4 s idle: left
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));
    LogCapture logs;
    h.run();
    EXPECT_EQ(h.log.actions(), (Actions{"click 700,700", "sleep 1", "sleep 0.5", "sleep 0.5", "sleep 0.5",
                                        "click 960,850", "sleep 1"}));
    EXPECT_TRUE(logs.contains("WARNING 法典合成模式 20 秒内无可点击按钮，退出该模式"));
    EXPECT_FALSE(logs.contains("法典合成完成"));
}

// The same codex frame comes twice but is clicked once. The first is used up by the buff
// follow-up, which ends without a click; if codex synthesis had precedence there would be two
// clicks at (700, 700).
TEST(ModePrecedence, BuffFollowUpBeforeCodexSynthesis) {
    Harness h;
    h.kit.library(*h.backends, {"buff_select", "codex_synth"});
    h.add(h.kit.frame({{"buff_select", {960, 200}}}));
    h.add(h.kit.frame({{"codex_synth", {700, 700}}}));  // the follow-up takes it and ends
    h.add(h.kit.frame({{"codex_synth", {700, 700}}}));  // now codex synthesis
    h.run();
    EXPECT_EQ(h.log.actions(), (Actions{"click 960,200", "sleep 1", "click 700,700", "sleep 1"}));
}

// ---- retreat ----

struct RetreatWorld {
    // Shared set-up for the retreat tests. The number given to each rule is its pixel slot, and a
    // frame lists the slots it lights: slot 1 is clicked at (160, 1000) and slot 2 at (220, 1000).
    Harness h;
    cv::Point tui1, retreat_btn, fallback;
    RetreatWorld() {
        // Has to be on for these tests: with the setting off, the fallback pixel is skipped and
        // the turn counts as unknown.
        h.doc->set({"game", "retreat_on_first_floor"}, true);
        fallback = h.kit.rule(*h.backends, "retreat", 0);         // RETREAT_FALLBACK
        tui1 = h.kit.rule(*h.backends, "tui1", 1);                // only fallback mode uses it
        retreat_btn = h.kit.rule(*h.backends, "retreat_btn", 2);  // RETREAT, unnamed
        h.kit.library(*h.backends, {"main_menu", "retreat", "result_settle", "buff_select", "event_option2"});
    }
};

// The main menu is visible in three frames during the mode and is not clicked, because detection
// does not run until the mode ends. Clicking the retreat button also starts the 60 s retreat
// deadline, so the next RETREAT frame just waits, and the main menu after it clears the deadline.
TEST(FallbackRetreat, TakesEveryTurnWithoutDetectionUntilTheRetreatButton) {
    RetreatWorld w;
    Harness& h = w.h;
    h.add(h.kit.frame({}, {0}));                           // enter the mode
    h.add(h.kit.frame({{"main_menu", {960, 850}}}, {1}));  // tui1
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));       // nothing: waits
    h.add(h.kit.frame({{"main_menu", {960, 850}}}, {2}));  // retreat button: mode ends
    h.add(h.kit.frame({}, {2}));                           // RETREAT within 60 s: waits
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));       // lifts the deadline
    LogCapture logs;
    h.run();
    EXPECT_EQ(h.log.actions(),
              (Actions{"sleep 0.05", "sleep 1", "click 160,1000", "sleep 1", "sleep 1", "click 220,1000",
                       "sleep 1", "sleep 0.5", "sleep 1", "click 960,850", "sleep 1"}));
    EXPECT_TRUE(logs.contains("撤退保底像素匹配，进入撤退模式"));
    EXPECT_TRUE(logs.contains("撤退模式 点击tui1"));
    EXPECT_TRUE(logs.contains("撤退模式 点击retreat_btn 退出"));
    // No state lines while the mode held: the next line comes from the RETREAT frame.
    EXPECT_TRUE(logs.contains("状态 retreat -> retreat_btn"));
    // The three changes are none to retreat, retreat to retreat_btn, and retreat_btn to main_menu.
    // The main menu shown while the mode held adds none.
    EXPECT_EQ(logs.count("状态 "), 3u);
}

TEST(FallbackRetreat, PrecedesTheBuffFollowUp) {
    RetreatWorld w;
    Harness& h = w.h;
    h.add(h.kit.frame({{"buff_select", {960, 200}}}));         // buff follow-up starts
    h.add(h.kit.frame({}, {0}));                               // no option: follow-up ends; fallback not yet
    h.add(h.kit.frame({}, {0}));                               // fallback entered
    h.add(h.kit.frame({{"event_option2", {700, 640}}}, {1}));  // fallback mode acts, not the buff follow-up
    h.run();
    // The second frame ends the follow-up and leaves no action, although the fallback pixel is
    // lit. The 0.05 and 1 s sleeps belong to the third frame, which enters the mode.
    EXPECT_EQ(h.log.actions(),
              (Actions{"click 960,200", "sleep 1", "sleep 0.05", "sleep 1", "click 160,1000", "sleep 1"}));
}

// The game went elsewhere without the retreat button: after twenty seconds without a
// retreat screen to click (19.9 s still hold) detection takes the turns again.
TEST(FallbackRetreat, IsLeftAfterTwentySecondsWithoutARetreatScreen) {
    // Waiting turns last 1 s here. From the second frame, 1 + 18.9 = 19.9 s still holds and one
    // more wait makes 20.9 s, which leaves the mode. The last frame then goes to the action table
    // and clicks the main menu.
    RetreatWorld w;
    Harness& h = w.h;
    h.add(h.kit.frame({}, {0}));                      // enter the mode
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));  // idle from here
    h.add(h.kit.frame({{"main_menu", {960, 850}}}), 18.9);
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));  // 20.9 s idle: left
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));
    LogCapture logs;
    h.run();
    EXPECT_EQ(h.log.actions(), (Actions{"sleep 0.05", "sleep 1", "sleep 1", "sleep 1", "sleep 1",
                                        "click 960,850", "sleep 1"}));
    EXPECT_TRUE(logs.contains("WARNING 撤退模式 20 秒内未见撤退按钮，退出撤退模式"));
}

TEST(FallbackRetreat, RetreatSettingOffNeverEntersIt) {
    Harness h;
    h.kit.rule(*h.backends, "retreat", 0);
    h.add(h.kit.frame({}, {0}));
    h.add(h.kit.frame({}, {0}));
    h.run();
    EXPECT_EQ(h.log.actions(), (Actions{"sleep 0.05", "sleep 0.05"}));  // skipped: UNKNOWN
}

// From the retreat match at (200, 950) the clicks alternate between (900, 970) and (1021, 35). A
// main menu clears the deadline but not the alternation, so the second click uses the other offset
// even though the first wait was cut short.
TEST(RetreatClick, AlternatesAcrossAMainMenuAndWaitsOutTheDeadline) {
    RetreatWorld w;
    Harness& h = w.h;
    const cv::Mat retreat = h.kit.frame({{"retreat", {200, 950}}});
    h.add(retreat);                                   // (+700, +20)
    h.add(retreat, 30.0);                             // within 60 s: waits
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));  // lifts the deadline
    h.add(retreat);                                   // (+821, -915): the alternation goes on
    // Counted from the click, 0.05 + 1 + 58 = 59.05 s have passed, so this turn waits. Its own 1.5
    // s of sleep brings the next frame to 60.55 s, past the deadline.
    h.add(retreat, 58.0);                             // still within 60 s
    h.add(retreat);                                   // deadline passed: (+700, +20)
    LogCapture logs;
    h.run();
    EXPECT_EQ(h.log.actions(),
              (Actions{"sleep 1", "click 900,970", "sleep 0.05", "sleep 1", "sleep 0.5", "sleep 1",
                       "click 960,850", "sleep 1", "sleep 1", "click 1021,35", "sleep 0.05", "sleep 1",
                       "sleep 0.5", "sleep 1", "sleep 1", "click 900,970", "sleep 0.05", "sleep 1"}));
    EXPECT_EQ(logs.count("撤退 右边 右700下20"), 2u);
    EXPECT_EQ(logs.count("撤退 右上角 右821上915"), 1u);
}

struct SettlementCase {
    bool retreat_setting;
    Actions actions;
};

class SettlementRetreat : public ::testing::TestWithParam<SettlementCase> {};

// One frame shows the settlement screen, its click target and the lit retreat pixel together. The
// setting alone decides: on, the pixel at (220, 1000) is clicked; off, settlement_click at (900,
// 900). Either way a single click is made in the turn.
TEST_P(SettlementRetreat, TheRetreatRuleComesBeforeTheSettlementClicksOnlyWhenSwitchedOn) {
    Harness h;
    h.doc->set({"game", "retreat_on_first_floor"}, GetParam().retreat_setting);
    // Placed late in the detection order, so detection sees the settlement screen.
    h.kit.rule(*h.backends, "retreat_btn", 2);
    h.backends->rules.back()["before"] = "retreat_btn";
    h.kit.library(*h.backends, {"result_settle", "settlement_click"});
    h.add(h.kit.frame({{"result_settle", {500, 500}}, {"settlement_click", {900, 900}}}, {2}));
    LogCapture logs;
    h.run();
    EXPECT_EQ(h.log.actions(), GetParam().actions);
    EXPECT_EQ(logs.contains("INFO 结算界面检测到retreat_btn，点击撤退"), GetParam().retreat_setting);
}

INSTANTIATE_TEST_SUITE_P(Setting, SettlementRetreat,
                         ::testing::Values(SettlementCase{true, {"click 220,1000", "sleep 1"}},
                                           SettlementCase{false, {"click 900,900", "sleep 1"}}));

// ---- pause, stop, other mission, run limit ----

TEST(RunLoop, PausedTurnsOnlySleepAndStopEndsWithinOnePauseStep) {
    Harness h;
    h.add(h.kit.blank());
    // The sleep hook needs the worker, which does not exist until run() creates it, so the set-up
    // callback fills this pointer in.
    AutomationWorker* running = nullptr;
    int pauses = 0;
    h.clock.on_sleep = [&](double s) {
        // The order of the two conditions matters: pauses counts just the 0.3 s sleeps, because
        // the increment is skipped for other lengths. The stop is requested inside the third
        // pause, and no fourth may follow.
        if (s == 0.3 && ++pauses == 3) running->request_stop();
    };
    h.run([&](AutomationWorker& worker) {
        running = &worker;
        worker.set_paused(true);
    });
    EXPECT_EQ(h.log.actions(), (Actions{"sleep 0.3", "sleep 0.3", "sleep 0.3"}));
    // The single frame is still in the script, which shows that paused turns do not capture.
    EXPECT_EQ(h.script.steps.size(), 1u) << "a paused run captured a frame";
    EXPECT_EQ(h.log.events.back(), "keep_awake.disable");
}

// With a limit of 1 the first main menu is still clicked, and codex_select follows. Coming back to
// the main menu completes the run, so the third frame stops the worker without a click.
TEST(RunLoop, RunLimitStopsBackOnTheMainMenuWithoutClicking) {
    Harness h;
    h.kit.library(*h.backends, {"main_menu", "codex_select"});
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));
    h.add(h.kit.frame({{"codex_select", {400, 500}}}));
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));
    h.run([](AutomationWorker& worker) { worker.set_run_limit(1); });
    EXPECT_EQ(h.log.actions(), (Actions{"click 960,850", "sleep 1", "click 400,500", "sleep 1"}));
    // The fourth frame is left over, so the worker stopped by itself and not because the script
    // ran out.
    EXPECT_EQ(h.script.steps.size(), 1u);
}

}  // namespace
}  // namespace kestrow::test
