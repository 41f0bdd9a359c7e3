// The progress watchdog: what counts as progress (frames and states, table-driven),
// the package-name check, the keys' reading, and the worker's two reactions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/adb/adb_client.h"
#include "core/config/paths.h"
#include "core/config/value_checks.h"
#include "core/engine/game_restart.h"
#include "core/engine/progress_watchdog.h"
#include "core/matcher/image_io.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"
#include "tests/unit/engine/engine_fakes.h"

namespace kestrow::test {
namespace {

using engine::ProgressWatchdog;
using Alarm = ProgressWatchdog::Alarm;

// ---- what counts as progress ----

// A battle screen: a textured background with the HUD, and four effects whose
// places depend on the animation step, as a game's battle moves between two turns.
cv::Mat battle_frame(int step) {
    // Made once and cloned on each call, so the effects of one step do not stay behind in the next
    // frame. The same step gives the same pixels each time.
    static const cv::Mat background = noise_image(1920, 1080, 11);
    cv::Mat frame = background.clone();
    cv::rectangle(frame, cv::Rect(0, 0, 1920, 112), cv::Scalar(30, 22, 24), cv::FILLED);
    for (int i = 0; i < 4; ++i) {
        // The effects start 0.9 rad apart and turn by 0.7 rad a step, even ones one way and odd
        // ones the other. Effect 1 has angle 0.9 at step 0 and 0.2 at step 1, which puts it at
        // (1504, 495).
        const double angle = 0.9 * i + 0.7 * step * (i % 2 == 0 ? 1 : -1);
        const cv::Point at(1250 + static_cast<int>(260 * std::cos(angle)),
                           470 + static_cast<int>(130 * std::sin(angle)));
        cv::circle(frame, at, 40, cv::Scalar(60 + 50 * i, 200, 255 - 40 * i), cv::FILLED, cv::LINE_AA);
    }
    return frame;
}

// The frozen battle as a capture shows it again and again: per-pixel noise of the
// given strength, then JPEG compression (a cloud-game stream's artefacts).
cv::Mat noisy_copy(const cv::Mat& frame, int seed, double sigma) {
    // Signed 16-bit values hold negative noise and sums above 255 until the conversion back to 8
    // bits clamps them: 250 + 8 becomes 255, and 2 - 5 becomes 0. The fixed seed makes a copy
    // repeatable.
    cv::Mat noise(frame.size(), CV_16SC3);
    cv::RNG rng(static_cast<std::uint64_t>(seed));
    rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(sigma));
    cv::Mat wide;
    frame.convertTo(wide, CV_16SC3);
    cv::Mat noisy;
    cv::Mat(wide + noise).convertTo(noisy, CV_8UC3);
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", noisy, jpeg, {cv::IMWRITE_JPEG_QUALITY, 80});
    return cv::imdecode(jpeg, cv::IMREAD_COLOR);
}

// Noisy copies are slow to make: a few are made once and served in turn.
constexpr int kNoisyVariants = 6;

// Six copies of step 0 that differ in noise alone, so a change between two turns is never real
// movement. Turn 7 gets copy 1 again; turn must not be negative, since the remainder would then
// index outside the vector.
const cv::Mat& noisy_still(int turn) {
    static const std::vector<cv::Mat> copies = [] {
        std::vector<cv::Mat> v;
        for (int i = 0; i < kNoisyVariants; ++i)
            v.push_back(noisy_copy(battle_frame(0), i + 1, 4.0));
        return v;
    }();
    return copies[static_cast<std::size_t>(turn % kNoisyVariants)];
}

// Here the battle step changes along with the noise. When turn 6 wraps from step 5 back to step 0
// the effects still jump, so no two turns in a row show the same step.
const cv::Mat& noisy_battle(int turn) {
    static const std::vector<cv::Mat> copies = [] {
        std::vector<cv::Mat> v;
        for (int i = 0; i < kNoisyVariants; ++i)
            v.push_back(noisy_copy(battle_frame(i), i + 1, 4.0));
        return v;
    }();
    return copies[static_cast<std::size_t>(turn % kNoisyVariants)];
}

struct ProgressCase {
    const char* name;
    std::function<cv::Mat(int turn)> frame;
    std::function<GameState(int turn)> state;
    bool fires;
    bool clicked = false;            // the run clicks at every turn
    double loading_seconds = 300.0;  // the limit of a moving screen without clicks
};

// GoogleTest finds this by overload when it prints a parameter; without it a failure would show
// the raw bytes of the struct.
void PrintTo(const ProgressCase& c, std::ostream* os) {
    *os << c.name;
}

class WhatCountsAsProgress : public ::testing::TestWithParam<ProgressCase> {};

// A minute of turns, 2 s apart, against a 10 s watchdog.
TEST_P(WhatCountsAsProgress, FiresOnlyOnAScreenThatStays) {
    const ProgressCase& c = GetParam();
    engine::WatchdogSettings limits;
    limits.stuck_seconds = 10.0;
    limits.loading_seconds = c.loading_seconds;
    ProgressWatchdog watchdog(limits, 0.0);
    int alarms = 0;
    for (int turn = 0; turn < 30; ++turn)
        if (watchdog.observe(c.frame(turn), c.state(turn), c.clicked, 2.0 * turn) != Alarm::None) ++alarms;
    if (c.fires)
        EXPECT_EQ(alarms, 2) << "a warning, then the recovery";
    else
        EXPECT_EQ(alarms, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, WhatCountsAsProgress,
    ::testing::Values(
        ProgressCase{"identical_frames", [](int) { return battle_frame(0); },
                     [](int) { return GameState::COMBAT; }, true},
        ProgressCase{"compression_noise_only", [](int t) { return noisy_still(t); },
                     [](int) { return GameState::COMBAT; }, true},
        ProgressCase{"animated_battle", [](int t) { return battle_frame(t); },
                     [](int) { return GameState::COMBAT; }, false},
        ProgressCase{"noisy_animated_battle", [](int t) { return noisy_battle(t); },
                     [](int) { return GameState::COMBAT; }, false},
        ProgressCase{"state_changes_on_a_still_frame", [](int) { return battle_frame(0); },
                     [](int t) { return t % 2 ? GameState::COMBAT : GameState::COMBAT_VICTORY; }, false},
        ProgressCase{"black_frames", [](int) { return cv::Mat(1080, 1920, CV_8UC3, cv::Scalar::all(0)); },
                     [](int) { return GameState::UNKNOWN; }, true},
        // A hung screen with a turning spinner: the run's clicks change nothing.
        ProgressCase{"moving_screen_that_ignores_the_clicks", [](int t) { return battle_frame(t); },
                     [](int) { return GameState::ROOM_SELECT; }, true, true},
        ProgressCase{"clicks_that_change_the_state", [](int) { return battle_frame(0); },
                     [](int t) { return t % 2 ? GameState::ROOM_SELECT : GameState::EVENT_SCREEN; }, false,
                     true},
        // A loading screen that moves for longer than its limit, and one within it.
        ProgressCase{"moving_loading_screen_beyond_its_limit", [](int t) { return battle_frame(t); },
                     [](int) { return GameState::UNKNOWN; }, true, false, 20.0},
        ProgressCase{"moving_loading_screen_within_its_limit", [](int t) { return battle_frame(t); },
                     [](int) { return GameState::UNKNOWN; }, false, false, 120.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The measurements behind the rule: a still screen, even noisy and compressed,
// changes no cell; every step of the battle changes many.
TEST(ProgressThreshold, SeparatesNoiseFromMovementWithAMargin) {
    const cv::Mat still = ProgressWatchdog::thumbnail(battle_frame(0));
    int worst_noise = 0;
    // Each noisy copy is held against the clean frame and the worst count is kept, so one bad
    // variant is enough to fail the check below.
    for (int variant = 0; variant < kNoisyVariants; ++variant)
        worst_noise = std::max(worst_noise, ProgressWatchdog::changed_cells(
                                                still, ProgressWatchdog::thumbnail(noisy_still(variant))));
    // Starts high so that the first measured step replaces it; the loop then keeps the weakest of
    // 16 moves between neighbouring steps.
    int least_movement = 1 << 20;
    for (int step = 1; step <= 16; ++step)
        least_movement = std::min(least_movement, ProgressWatchdog::changed_cells(
                                                      ProgressWatchdog::thumbnail(battle_frame(step - 1)),
                                                      ProgressWatchdog::thumbnail(battle_frame(step))));
    // One sprite, 80 px across, moved once.
    cv::Mat one = battle_frame(0);
    // The circle has a radius of 40 and moves 120 px, from columns 260-340 to 380-460. The two
    // places do not overlap, so both the spot it leaves and the spot it reaches can count as
    // changed.
    cv::circle(one, {300, 700}, 40, cv::Scalar(200, 230, 250), cv::FILLED);
    cv::Mat moved = battle_frame(0);
    cv::circle(moved, {420, 700}, 40, cv::Scalar(200, 230, 250), cv::FILLED);
    const int one_sprite =
        ProgressWatchdog::changed_cells(ProgressWatchdog::thumbnail(one), ProgressWatchdog::thumbnail(moved));
    // Recorded properties go into the XML report, so the margins can be read even when the test
    // passes.
    RecordProperty("worst_noise_cells", worst_noise);
    RecordProperty("least_battle_cells", least_movement);
    RecordProperty("one_sprite_cells", one_sprite);
    EXPECT_EQ(ProgressWatchdog::changed_cells(still, ProgressWatchdog::thumbnail(battle_frame(0))), 0);
    EXPECT_EQ(worst_noise, 0);
    // Asking for twice kVisibleCells, against no changed cell at all for noise, keeps room on both
    // sides if the drawing or the thumbnail changes a little.
    EXPECT_GE(least_movement, ProgressWatchdog::kVisibleCells * 2);
    EXPECT_GE(one_sprite, ProgressWatchdog::kVisibleCells * 2);
}

TEST(ProgressWatchdogTiming, WarnsAfterOnePeriodAndRecoversAfterTheNext) {
    ProgressWatchdog watchdog(10.0, 100.0);
    const cv::Mat frame = battle_frame(0);
    EXPECT_EQ(watchdog.observe(frame, GameState::COMBAT, false, 100.0), Alarm::None);  // the reference
    EXPECT_EQ(watchdog.observe(frame, GameState::COMBAT, false, 109.9), Alarm::None);
    EXPECT_EQ(watchdog.observe(frame, GameState::COMBAT, false, 110.0), Alarm::Stuck);
    EXPECT_EQ(watchdog.still_seconds(110.0), 10);
    EXPECT_EQ(watchdog.observe(frame, GameState::COMBAT, false, 119.0), Alarm::None);
    EXPECT_EQ(watchdog.observe(frame, GameState::COMBAT, false, 120.0), Alarm::StillStuck);
    EXPECT_EQ(watchdog.still_seconds(120.0), 20);
    EXPECT_EQ(watchdog.observe(frame, GameState::COMBAT, false, 500.0), Alarm::None) << "two alarms at most";
    // Progress starts the count again, from the first alarm.
    EXPECT_EQ(watchdog.observe(battle_frame(1), GameState::COMBAT, false, 501.0), Alarm::None);
    EXPECT_EQ(watchdog.observe(battle_frame(1), GameState::COMBAT, false, 511.0), Alarm::Stuck);
}

TEST(ProgressWatchdogTiming, ResetStartsAfreshAndZeroTurnsItOff) {
    ProgressWatchdog watchdog(10.0, 0.0);
    const cv::Mat frame = battle_frame(0);
    watchdog.observe(frame, GameState::COMBAT, false, 0.0);
    watchdog.reset(9.0);
    EXPECT_EQ(watchdog.observe(frame, GameState::COMBAT, false, 18.0), Alarm::None);
    EXPECT_EQ(watchdog.observe(frame, GameState::COMBAT, false, 28.0), Alarm::Stuck)
        << "counted from the first look";

    ProgressWatchdog off(0.0, 0.0);
    for (int t = 0; t < 100; ++t)
        EXPECT_EQ(off.observe(frame, GameState::COMBAT, false, 60.0 * t), Alarm::None);
}

// ---- the package name ----

struct PackageCase {
    const char* name;
    bool valid;
};

class PackageName : public ::testing::TestWithParam<PackageCase> {};

TEST_P(PackageName, OnlyDottedJavaNamesPass) {
    // The name is added to the failure text because these tests are numbered: names with dots,
    // spaces or signs could not serve as test names.
    EXPECT_EQ(adb::is_package_name(GetParam().name), GetParam().valid) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, PackageName,
    ::testing::Values(PackageCase{"com.example.game", true}, PackageCase{"com.kestrow.gamesim", true},
                      PackageCase{"a.b", true}, PackageCase{"Com.Example_2.Game3", true},
                      PackageCase{"", false}, PackageCase{"game", false}, PackageCase{"com.", false},
                      PackageCase{".com.game", false}, PackageCase{"com..game", false},
                      PackageCase{"com.1game", false}, PackageCase{"com._game", false},
                      PackageCase{"com.game;reboot", false}, PackageCase{"com.game reboot", false},
                      PackageCase{"com.game\nreboot", false}, PackageCase{"com.game$(reboot)", false},
                      PackageCase{"com.game&&rm", false}, PackageCase{"com.gäme", false},
                      PackageCase{"com-example.game", false}, PackageCase{"com.game/.Main", false},
                      PackageCase{"bad package!", false}));

// Android's own limit is 223 characters; a name far beyond it is refused in one pass
// (a recursive pattern match once ran out of stack on 30,000 characters).
TEST(PackageNameLength, AndroidsLimitHoldsAndAHugeNameIsRefusedQuickly) {
    const std::string at_limit = "a." + std::string(settings::kMaxPackageNameLength - 2, 'b');
    EXPECT_TRUE(adb::is_package_name(at_limit));
    EXPECT_FALSE(adb::is_package_name(at_limit + "c"));
    for (std::size_t length : {30000u, 1000000u}) {
        const std::string huge = "com." + std::string(length, 'a');
        EXPECT_FALSE(adb::is_package_name(huge));
        const auto why = settings::package_name_problem(huge);
        ASSERT_TRUE(why);
        EXPECT_NE(why->find("超过安卓的上限 223"), std::string::npos) << *why;
    }
}

struct PackageReason {
    const char* name;
    const char* why;  // in the reason
};

class PackageNameReason : public ::testing::TestWithParam<PackageReason> {};

TEST_P(PackageNameReason, SaysWhatIsWrong) {
    const auto why = settings::package_name_problem(GetParam().name);
    ASSERT_TRUE(why) << GetParam().name;
    EXPECT_NE(why->find(GetParam().why), std::string::npos) << *why;
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, PackageNameReason,
    ::testing::Values(PackageReason{"bad package!", "第 4 个字符不是英文字母、数字、下划线或点"},
                      PackageReason{"game", "至少要有两段"}, PackageReason{"com.", "以点结尾"},
                      PackageReason{"com..game", "空的段"},
                      PackageReason{"com.1game", "第 5 个字符：每段须以英文字母开头"},
                      PackageReason{"", "包名为空"}));

// ---- the keys ----

TEST(WatchdogSettings, DefaultsWhenAbsent) {
    Document doc(test_config());
    LogCapture logs;
    const auto settings = engine::read_watchdog_settings(doc);
    EXPECT_EQ(settings.stuck_seconds, 180.0);
    EXPECT_EQ(settings.restart_package, "");
    // Absent keys are normal, so the defaults are taken without a log line.
    EXPECT_TRUE(logs.lines().empty());
}

TEST(WatchdogSettings, WrongTypesFallBackWithOneWarningEach) {
    Document doc(test_config());
    // A number written as text is not converted: "60" gives the default of 180, not 60. The
    // capture starts after both values are set, so the lines counted below come from the read.
    doc.set({"watchdog", "stuck_seconds"}, "60");
    doc.set({"watchdog", "restart_package"}, 42);
    LogCapture logs;
    const auto settings = engine::read_watchdog_settings(doc);
    EXPECT_EQ(settings.stuck_seconds, 180.0);
    EXPECT_EQ(settings.restart_package, "");
    EXPECT_EQ(logs.count("WARNING 配置项 watchdog.stuck_seconds"), 1u);
    EXPECT_EQ(logs.count("WARNING 配置项 watchdog.restart_package"), 1u);

    // A negative number has the right type but is still replaced by the default, while 0 is kept
    // as it stands because it turns the watchdog off.
    doc.set({"watchdog", "stuck_seconds"}, -5);
    EXPECT_EQ(engine::read_watchdog_settings(doc).stuck_seconds, 180.0);
    doc.set({"watchdog", "stuck_seconds"}, 0);
    EXPECT_EQ(engine::read_watchdog_settings(doc).stuck_seconds, 0.0);
}

TEST(WatchdogSettings, AnInvalidPackageIsRefusedAndNotNamedToTheShell) {
    Document doc(test_config());
    doc.set({"watchdog", "restart_package"}, "com.game; reboot");
    LogCapture logs;
    EXPECT_EQ(engine::read_watchdog_settings(doc).restart_package, "");
    EXPECT_EQ(logs.count("ERROR 配置项 watchdog.restart_package"), 1u);
    EXPECT_TRUE(logs.contains("第 9 个字符不是英文字母、数字、下划线或点"));
}

TEST(WatchdogSettings, APackageOfThirtyThousandCharactersIsRefusedWithItsLength) {
    Document doc(test_config());
    doc.set({"watchdog", "restart_package"}, "com." + std::string(30000, 'x'));
    LogCapture logs;
    const auto settings = engine::read_watchdog_settings(doc);
    EXPECT_EQ(settings.restart_package, "");
    EXPECT_NE(settings.package_problem.find("包名长 30004 个字符"), std::string::npos)
        << settings.package_problem;
    EXPECT_EQ(logs.count("ERROR 配置项 watchdog.restart_package"), 1u);
}

// ---- what a restart command's result says ----

struct RestartStepCase {
    const char* name;
    std::optional<adb::CompletedProcess> result;
    bool launch;
    const char* failure;  // nullptr: succeeded
};

class RestartStep : public ::testing::TestWithParam<RestartStepCase> {};

TEST_P(RestartStep, SucceedsOnlyWhenTheCommandDid) {
    const auto& c = GetParam();
    const auto failure = engine::restart_step_failure(c.result, c.launch);
    if (!c.failure) {
        EXPECT_FALSE(failure) << *failure;
    } else {
        ASSERT_TRUE(failure);
        EXPECT_EQ(*failure, c.failure);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Results, RestartStep,
    ::testing::Values(
        RestartStepCase{"StopDone", adb::CompletedProcess{0, "", ""}, false, nullptr},
        RestartStepCase{"DeviceGone",
                        adb::CompletedProcess{1, "", "adb: device '127.0.0.1:5555' not found\n"}, false,
                        "adb: device '127.0.0.1:5555' not found"},
        RestartStepCase{"NotRunAtAll", std::nullopt, false, "adb 未能执行该命令"},
        RestartStepCase{"SilentFailure", adb::CompletedProcess{255, "", ""}, false, "退出码 255"},
        RestartStepCase{"LaunchDone", adb::CompletedProcess{0, "Events injected: 1\n", ""}, true, nullptr},
        RestartStepCase{
            "LaunchRefusedOnAnOldShell",
            adb::CompletedProcess{0, "  bash arg: -p\n** No activities found to run, monkey aborted.\n", ""},
            true, "No activities found to run, monkey aborted."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the worker's reactions ----

// A run whose screen freezes: a codex synthesis frame puts the worker into codex
// synthesis mode, then the main menu stays on the screen whatever is clicked.
struct FrozenRun {
    Harness h;
    std::vector<std::pair<QString, QString>> ended;
    std::vector<std::pair<QString, QString>> notices;  // run_event
    TempDir base;

    // `menu_frames` of 16 hold the first warning (at the 7th), the restart (at the
    // 11th) and a warning after it (at the 15th).
    FrozenRun(const std::string& package, int menu_frames) {
        h.doc->set({"watchdog", "stuck_seconds"}, 3);
        h.doc->set({"watchdog", "restart_package"}, package);
        h.kit.library(*h.backends, {"codex_synth", "main_menu"});
        h.add(h.kit.frame({{"codex_synth", {700, 700}}}));
        for (int i = 0; i < menu_frames; ++i)
            h.add(h.kit.frame({{"main_menu", {960, 850}}}));
    }
    void run() {
        set_base_dir(base.path());
        h.run([this](AutomationWorker& worker) {
            QObject::connect(
                &worker, &AutomationWorker::run_ended,
                [this](const QString& event, const QString& text) { ended.emplace_back(event, text); });
            QObject::connect(
                &worker, &AutomationWorker::run_event,
                [this](const QString& event, const QString& text) { notices.emplace_back(event, text); });
        });
        set_base_dir({});
    }
    std::vector<std::filesystem::path> pictures() const {
        std::vector<std::filesystem::path> found;
        if (!std::filesystem::exists(base / "debug")) return found;
        for (const auto& entry : std::filesystem::directory_iterator(base / "debug"))
            found.push_back(entry.path());
        return found;
    }
    std::size_t index_of(const std::string& event) const {
        const auto& e = h.log.events;
        return static_cast<std::size_t>(std::find(e.begin(), e.end(), event) - e.begin());
    }
};

TEST(WorkerWatchdog, FirstWarnsKeepsThePictureAndClearsTheModes) {
    // Nine menu frames reach past the warning at the 7th, so a click on the menu can follow, and
    // end before the restart that would come at the 11th.
    FrozenRun r("com.example.game", 9);
    r.h.backends->selected_device = "127.0.0.1:5560";
    LogCapture logs;
    r.run();

    // Codex synthesis mode waits on the frozen menu (0.5 s turns) for 3 s; then the
    // warning, and with the mode gone the action table clicks the menu.
    EXPECT_TRUE(logs.contains("WARNING 运行卡住: 状态 main_menu 已 3 秒没有变化")) << "warning";
    const auto& events = r.h.log.events;
    const auto first_menu_click = r.index_of("click 960,850");
    ASSERT_LT(first_menu_click, events.size()) << "codex synthesis mode was never cleared";
    // Six waits of 0.5 s make exactly the 3 s period. Counting stops at the first menu click, so
    // later waits do not mix in.
    EXPECT_EQ(std::count(events.begin(), events.begin() + static_cast<long>(first_menu_click), "sleep 0.5"),
              6);

    const auto pictures = r.pictures();
    // Fatal on a mismatch, since the lines below read the first picture.
    ASSERT_EQ(pictures.size(), 1u);
    const std::string name = pictures[0].filename().string();
    // The time in the name changes from run to run, so only the prefix and the total length are
    // compared; the date in the sample stands for its length alone.
    EXPECT_TRUE(name.rfind("stuck_", 0) == 0 &&
                name.size() == std::string("stuck_20261215_101010.png").size())
        << name;
    EXPECT_EQ(imread_unicode(pictures[0]).size(), cv::Size(1920, 1080));
    EXPECT_TRUE(logs.contains("INFO 已保存 " + path_to_utf8(pictures[0])));
    EXPECT_FALSE(r.h.emissions.empty());
    EXPECT_EQ(r.h.emissions.front().value("recoveries").toInt(), 1);
}

TEST(WorkerWatchdog, ThenRestartsTheGameOnTheAdbDevice) {
    FrozenRun r("com.example.game", 16);
    r.h.backends->selected_device = "127.0.0.1:5560";
    LogCapture logs;
    r.run();

    const auto& events = r.h.log.events;
    EXPECT_EQ(std::count(events.begin(), events.end(), "restart_app 127.0.0.1:5560 com.example.game"), 1)
        << "one restart: the watchdog counts afresh after it";
    // Three clicks on the menu, 1 s apart, make the second stuck period.
    EXPECT_EQ(r.index_of("restart_app 127.0.0.1:5560 com.example.game"), r.index_of("click 960,850") + 3 * 4);
    EXPECT_TRUE(
        logs.contains("INFO 运行仍然卡住: 状态 main_menu 已 6 秒没有变化，重启游戏 com.example.game"));
    EXPECT_TRUE(logs.contains("INFO 游戏已重启（第 1/3 次），继续运行"));
    ASSERT_EQ(r.notices.size(), 1u) << "each restart is told";
    EXPECT_EQ(r.notices[0].first, "restarted");
    EXPECT_TRUE(r.ended.empty()) << "the run goes on";
    ASSERT_FALSE(r.h.emissions.empty());
    EXPECT_EQ(r.h.emissions.back().value("recoveries").toInt(), 3) << "warning, restart, warning again";
}

// Here device chooses between an ADB serial and a window handle as the target, and why is the part
// of the log that must explain why no restart took place.
struct EndCase {
    const char* name;
    bool device;
    const char* package;
    const char* why;
};

class WorkerWatchdogEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(WorkerWatchdogEnds, TheRunWhenTheGameCannotBeRestarted) {
    const EndCase& c = GetParam();
    FrozenRun r(c.package, 16);
    if (c.device) {
        r.h.backends->selected_device = "127.0.0.1:5560";
    } else {
        r.h.backends->selected_device.reset();
        r.h.backends->hwnd = 42;
    }
    LogCapture logs;
    r.run();

    const auto& events = r.h.log.events;
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& e) { return e.rfind("restart_app", 0) == 0; }),
              0);
    ASSERT_EQ(r.ended.size(), 1u);
    EXPECT_EQ(r.ended[0].first, "stuck");
    EXPECT_NE(r.ended[0].second.toStdString().find("运行卡住"), std::string::npos);
    EXPECT_TRUE(logs.contains("ERROR 运行卡住: 状态 main_menu 已 6 秒没有变化"));
    EXPECT_TRUE(logs.contains(c.why)) << c.why;
    // The run stopped at the next turn's head, long before the script's end.
    EXPECT_FALSE(r.h.script.steps.empty());
    EXPECT_TRUE(logs.contains("INFO === 运行结束 ==="));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, WorkerWatchdogEnds,
    ::testing::Values(EndCase{"window", false, "com.example.game", "目标不是 ADB 设备"},
                      EndCase{"device_without_package", true, "", "未设置 watchdog.restart_package"},
                      EndCase{"device_with_invalid_package", true, "com.example.game;reboot",
                              "watchdog.restart_package 无效: 第 17 个字符不是英文字母、数字、下划线或点"}),
    [](const auto& info) { return std::string(info.param.name); });

// A restart that did not happen (the device is gone: "device not found") is no
// restart: it is not reported as one, and after max_restarts of them with no run
// completed the run ends as stuck.
TEST(WorkerWatchdog, RestartsThatFailAreToldAndLimited) {
    FrozenRun r("com.example.game", 60);
    r.h.backends->selected_device = "127.0.0.1:5560";
    r.h.backends->restart_succeeds = false;
    r.h.doc->set({"watchdog", "max_restarts"}, 2);
    LogCapture logs;
    r.run();

    const auto& events = r.h.log.events;
    EXPECT_EQ(std::count(events.begin(), events.end(), "restart_app 127.0.0.1:5560 com.example.game"), 2);
    EXPECT_FALSE(logs.contains("游戏已重启"));
    EXPECT_EQ(logs.count("ERROR 重启游戏 com.example.game 未成功"), 2u);
    ASSERT_EQ(r.notices.size(), 2u);
    EXPECT_EQ(r.notices[0].first, "restart_failed");
    ASSERT_EQ(r.ended.size(), 1u);
    EXPECT_EQ(r.ended[0].first, "stuck");
    EXPECT_NE(r.ended[0].second.toStdString().find("已连续重启游戏 2 次"), std::string::npos);
    EXPECT_FALSE(r.h.script.steps.empty()) << "the run ended by itself";
}

// A run played to its end between two restarts starts the count again.
TEST(WorkerWatchdog, ACompletedRunStartsTheRestartCountAgain) {
    Harness h;
    h.doc->set({"watchdog", "stuck_seconds"}, 3);
    h.doc->set({"watchdog", "restart_package"}, "com.example.game");
    h.doc->set({"watchdog", "max_restarts"}, 1);
    h.kit.library(*h.backends, {"main_menu", "codex_select"});
    const auto hang = [&](int frames) {
        for (int i = 0; i < frames; ++i)
            h.add(h.kit.frame({{"main_menu", {960, 850}}}));
    };
    hang(8);  // stuck, restarted
    h.add(h.kit.frame({{"codex_select", {400, 500}}}));
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));  // a run played to its end
    hang(8);                                          // stuck again: restarted again
    std::vector<QString> ended;
    LogCapture logs;
    h.run([&](AutomationWorker& worker) {
        QObject::connect(&worker, &AutomationWorker::run_ended,
                         [&](const QString& event, const QString&) { ended.push_back(event); });
    });
    EXPECT_EQ(logs.count("INFO 游戏已重启（第 1/1 次），继续运行"), 2u);
    EXPECT_TRUE(ended.empty());
}

// A pause in codex synthesis mode: neither the mode's idle time nor the watchdog's
// period passes while paused.
TEST(WorkerWatchdog, APauseInCodexSynthesisIsNoIdleTime) {
    Harness h;
    h.doc->set({"watchdog", "stuck_seconds"}, 12);
    h.kit.library(*h.backends, {"codex_synth", "main_menu", "settle_done_1"});
    h.add(h.kit.frame({{"codex_synth", {700, 700}}}));
    for (int i = 0; i < 16; ++i)
        h.add(h.kit.frame({{"main_menu", {960, 850}}}));  // the mode holds: 0.5 s turns
    LogCapture logs;
    int pauses = 0;
    h.run([&](AutomationWorker& worker) {
        // Three turns in, the operator pauses for 60 s (200 pause turns).
        h.clock.on_sleep = [&](double seconds) {
            if (seconds == 0.5 && h.script.steps.size() == 12 && pauses == 0) worker.set_paused(true);
            if (seconds == 0.3 && ++pauses == 200) worker.set_paused(false);
        };
    });
    EXPECT_EQ(pauses, 200);
    EXPECT_FALSE(logs.contains("法典合成模式")) << "the mode was left for idle time it did not have";
    EXPECT_FALSE(logs.contains("运行卡住"));
}

TEST(WorkerWatchdog, ZeroSecondsNeverFires) {
    Harness h;
    h.doc->set({"watchdog", "stuck_seconds"}, 0);
    h.kit.library(*h.backends, {"main_menu"});
    // Each capture moves the clock by 600 s before it is served, so the menu stays unchanged for
    // well over an hour.
    for (int i = 0; i < 10; ++i)
        h.add(h.kit.frame({{"main_menu", {960, 850}}}), 600.0);
    LogCapture logs;
    h.run();
    EXPECT_FALSE(logs.contains("运行卡住"));
}

TEST(WorkerWatchdog, APauseIsNotStuckTime) {
    Harness h;
    h.doc->set({"watchdog", "stuck_seconds"}, 3);
    h.kit.library(*h.backends, {"main_menu"});
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));
    LogCapture logs;
    int pauses = 0;
    h.run([&](AutomationWorker& worker) {
        // After the first turn the operator pauses for 30 s (100 pause turns).
        h.clock.on_sleep = [&](double seconds) {
            // 1.0 is the post_click_wait of test_config(), so the pause begins inside the first
            // click's wait. The check on pauses keeps the second click from pausing again.
            if (seconds == 1.0 && pauses == 0) worker.set_paused(true);
            // Waits of 0.3 s are the pause turns; 100 of them make 30 s, ten times the limit. The
            // callback runs on the worker's own thread, so it must end the pause itself or the run
            // would never finish.
            if (seconds == 0.3 && ++pauses == 100) worker.set_paused(false);
        };
    });
    EXPECT_EQ(pauses, 100);
    EXPECT_FALSE(logs.contains("运行卡住"));
}

TEST(WorkerWatchdog, RecoveriesArePresentFromTheStart) {
    Harness h;
    AutomationWorker worker(h.doc, h.backends,
                            std::shared_ptr<engine::Clock>(&h.clock, [](engine::Clock*) {}));
    // Compared as a QVariant and not through toInt(), which would also give 0 for a missing key.
    // The worker is built but not executed, so the value must be there before the first turn.
    EXPECT_EQ(worker.stats_snapshot().value("recoveries"), QVariant(0));
}

}  // namespace
}  // namespace kestrow::test
