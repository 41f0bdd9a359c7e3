// A run's target that goes away and comes back: the game window closed and opened
// again (found by its title, capture and clicks moved together), two windows with one
// title (capture and clicks on the same one), and the spacing of the attempts.
#include <gtest/gtest.h>

#include "core/control/controller.h"
#include "core/engine/facade_backends.h"
#include "core/screencap/window_capture_backends.h"
#include "core/window/retry_throttle.h"
#include "core/window/target_selection.h"
#include "core/window/window_binding.h"
#include "core/window/window_utils.h"
#include "tests/support/fake_platform.h"
#include "tests/support/log_capture.h"

namespace kestrow {
namespace {

using test::FakeWindow;
using test::LogCapture;
using test::PostedMessage;
using test::ScopedFakePlatform;

constexpr const char* kTitle = "Chaos Zero Nightmare";
constexpr WindowHandle kFirst = 0x3001;
constexpr WindowHandle kSecond = 0x3002;
constexpr WindowHandle kReopened = 0x3003;

// A game window whose client area of `client` starts at `origin`, framed by an 8-pixel
// border and a 31-pixel title bar.
FakeWindow game_window(WindowHandle hwnd, Point origin, Size client) {
    return FakeWindow{
        hwnd,   kTitle,
        true,   Rect{origin.x - 8, origin.y - 31, origin.x + client.width + 8, origin.y + client.height + 8},
        origin, client};
}

// A clock the test moves by hand.
struct ManualClock {
    double now = 100.0;
    RetryThrottle throttle(double interval) {
        return RetryThrottle(interval, [this] { return now; });
    }
};

TEST(RetryThrottleTest, LetsOneAttemptThroughPerInterval) {
    ManualClock clock;
    RetryThrottle throttle = clock.throttle(1.0);
    struct Step {
        double advance;
        bool ready;
    };
    // The first attempt goes at once; then one per full interval, counted from the last
    // attempt that went.
    const std::vector<Step> steps = {{0, true},    {0, false},    {0.5, false}, {0.49, false},
                                     {0.01, true}, {0.99, false}, {0.02, true}, {5, true}};
    for (size_t i = 0; i < steps.size(); ++i) {
        clock.now += steps[i].advance;
        EXPECT_EQ(throttle.ready(), steps[i].ready) << "step " << i;
    }
    throttle.reset();
    EXPECT_TRUE(throttle.ready());
}

class WindowBindingTest : public ::testing::Test {
  protected:
    void SetUp() override { fake->add_window(game_window(kFirst, {100, 100}, {1280, 720})); }
    // A binding whose looks at the window list are counted.
    WindowBinding binding(WindowHandle hwnd) {
        return WindowBinding(
            hwnd,
            [this] {
                ++lookups;
                return enum_top_windows();
            },
            [this] { return clock.now; });
    }
    ScopedFakePlatform fake;
    ManualClock clock;
    int lookups = 0;
};

TEST_F(WindowBindingTest, LiveWindowIsKeptWithoutASearch) {
    WindowBinding bound = binding(kFirst);
    LogCapture log;
    EXPECT_TRUE(bound.follow());
    EXPECT_EQ(bound.hwnd(), kFirst);
    EXPECT_EQ(lookups, 1) << "the windows beside it are noted";
    clock.now += 1.0;
    EXPECT_TRUE(bound.follow());
    EXPECT_EQ(lookups, 1) << "and noted again only every two seconds";
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(WindowBindingTest, NothingBoundIsNeverLookedFor) {
    WindowBinding bound = binding(0);
    EXPECT_FALSE(bound.follow());
    EXPECT_EQ(lookups, 0);
}

TEST_F(WindowBindingTest, ClosedWindowIsFoundAgainAndTheLossAndTheNewHandleAreLogged) {
    WindowBinding bound = binding(kFirst);
    fake->remove_window(kFirst);
    fake->add_window(game_window(kReopened, {0, 0}, {1600, 900}));
    LogCapture log;
    EXPECT_TRUE(bound.follow());
    EXPECT_EQ(bound.hwnd(), kReopened);
    EXPECT_EQ(bound.generation(), 1u);
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"WARNING 游戏窗口已关闭: 句柄=" +
                                                        std::to_string(kFirst) + "，将按标题重新查找"}));
}

// The binding finds the new window; the controller that follows it says which window it
// drives now, and with which capture.
TEST_F(WindowBindingTest, TheControllerNamesTheNewHandleAndItsCapture) {
    fake->print_available = true;
    const auto controller =
        make_controller(TargetBinding::window(binding(kFirst)), {screencap::parse(" PrintWindow ")});
    fake->remove_window(kFirst);
    fake->add_window(game_window(kReopened, {0, 0}, {1600, 900}));
    LogCapture log;
    controller->screencap();
    const std::vector<std::string> lines = log.messages();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2),
              (std::vector<std::string>{
                  "WARNING 游戏窗口已关闭: 句柄=" + std::to_string(kFirst) + "，将按标题重新查找",
                  "INFO 重新锁定游戏窗口: 句柄=" + std::to_string(kReopened) + " 捕获方式=printwindow"}));
    EXPECT_FALSE(controller->target_lost());
}

TEST_F(WindowBindingTest, TheControllerNamesTheHandleThatNamesTheGameAgain) {
    fake->print_available = true;
    const auto controller =
        make_controller(TargetBinding::window(binding(kFirst)), {screencap::parse("printwindow")});
    fake->remove_window(kFirst);
    LogCapture log;
    controller->screencap();
    EXPECT_TRUE(controller->target_lost());
    EXPECT_FALSE(log.contains("重新锁定游戏窗口"));
    fake->add_window(game_window(kFirst, {0, 0}, {1600, 900}));
    clock.now += 1.0;
    controller->screencap();
    EXPECT_FALSE(controller->target_lost());
    EXPECT_TRUE(
        log.contains("INFO 重新锁定游戏窗口: 句柄=" + std::to_string(kFirst) + " 捕获方式=printwindow"));
}

// X gives a new client the ids of one that left, so the reopened game's window may carry
// the closed one's handle: a new window all the same, bound afresh.
TEST_F(WindowBindingTest, HandleThatNamesAGameWindowAgainIsBoundAfresh) {
    WindowBinding bound = binding(kFirst);
    fake->remove_window(kFirst);
    LogCapture log;
    EXPECT_FALSE(bound.follow());
    EXPECT_EQ(bound.generation(), 0u);
    fake->add_window(game_window(kFirst, {0, 0}, {1600, 900}));
    clock.now += 1.0;
    EXPECT_TRUE(bound.follow());
    EXPECT_EQ(bound.hwnd(), kFirst);
    EXPECT_EQ(bound.generation(), 1u);
    EXPECT_TRUE(bound.follow());
    EXPECT_EQ(bound.generation(), 1u);
}

// The same handle given to another program's window: the game is gone, whatever the
// handle says, and that window is never bound.
TEST_F(WindowBindingTest, HandleReusedByAnotherProgramIsNoGame) {
    WindowBinding bound = binding(kFirst);
    EXPECT_TRUE(bound.follow());
    fake->remove_window(kFirst);
    fake->add_window(FakeWindow{kFirst, "editor", true, Rect{0, 0, 800, 600}, Point{0, 0}, Size{800, 600}});
    LogCapture log;
    for (int turn = 0; turn < 20; ++turn) {
        EXPECT_FALSE(bound.follow());
        clock.now += 1.0;
    }
    EXPECT_EQ(log.count("WARNING 游戏窗口已关闭"), 1u);
    EXPECT_EQ(log.count("重新锁定"), 0u);
    EXPECT_EQ(bound.generation(), 0u);
}

// Two game windows: the one that was open beside the bound one is another client of
// the game and is never taken over; a game window opened after the loss is.
TEST_F(WindowBindingTest, TheOtherGameWindowIsNeverTakenOver) {
    fake->add_window(game_window(kSecond, {300, 300}, {1280, 720}));
    WindowBinding bound = binding(kFirst);
    EXPECT_TRUE(bound.follow());
    fake->remove_window(kFirst);
    LogCapture log;
    for (int turn = 0; turn < 20; ++turn) {
        EXPECT_FALSE(bound.follow());
        clock.now += 1.0;
    }
    EXPECT_EQ(bound.hwnd(), kFirst);
    fake->add_window(game_window(kReopened, {0, 0}, {1280, 720}));
    clock.now += WindowBinding::kLastRetrySeconds;
    EXPECT_TRUE(bound.follow());
    EXPECT_EQ(bound.hwnd(), kReopened);
}

// Where the OS layer tells classes, a window of the game's title but another class is
// not the game.
TEST_F(WindowBindingTest, AWindowOfAnotherClassIsNotTheGame) {
    fake->remove_window(kFirst);
    FakeWindow game = game_window(kFirst, {100, 100}, {1280, 720});
    game.window_class = "GameClient";
    fake->add_window(game);
    WindowBinding bound = binding(kFirst);
    EXPECT_TRUE(bound.follow());
    fake->remove_window(kFirst);
    FakeWindow impostor = game_window(kSecond, {0, 0}, {1280, 720});
    impostor.window_class = "Browser";
    fake->add_window(impostor);
    for (int turn = 0; turn < 5; ++turn) {
        EXPECT_FALSE(bound.follow());
        clock.now += WindowBinding::kLastRetrySeconds;
    }
    FakeWindow reopened = game_window(kReopened, {0, 0}, {1280, 720});
    reopened.window_class = "GameClient";
    fake->add_window(reopened);
    clock.now += WindowBinding::kLastRetrySeconds;
    EXPECT_TRUE(bound.follow());
    EXPECT_EQ(bound.hwnd(), kReopened);
}

// The looks back off, 1 s doubling to 10 s, and list windows only.
TEST_F(WindowBindingTest, WithoutAWindowTheLooksBackOffAndTheLossIsSaidOnce) {
    WindowBinding bound = binding(kFirst);
    fake->remove_window(kFirst);
    LogCapture log;
    std::vector<double> looks;
    for (int turn = 0; turn < 240; ++turn) {  // a minute of turns 0.25 s apart
        const int before = lookups;
        EXPECT_FALSE(bound.follow());
        if (lookups > before) looks.push_back(clock.now - 100.0);
        clock.now += 0.25;
    }
    EXPECT_EQ(looks, (std::vector<double>{0, 1, 3, 7, 15, 25, 35, 45, 55}));
    EXPECT_EQ(bound.hwnd(), kFirst);
    EXPECT_EQ(log.count("游戏窗口已关闭"), 1u);
    EXPECT_EQ(log.count("重新锁定"), 0u);

    // Once it is back it is taken at the next allowed look, and a later loss is said
    // again, its first look at once.
    fake->add_window(game_window(kReopened, {0, 0}, {1280, 720}));
    clock.now += WindowBinding::kLastRetrySeconds;
    EXPECT_TRUE(bound.follow());
    fake->remove_window(kReopened);
    const int before = lookups;
    EXPECT_FALSE(bound.follow());
    EXPECT_EQ(lookups, before + 1);
    EXPECT_EQ(log.count("游戏窗口已关闭"), 2u);
}

// The run's bindings as the worker makes them: the capturer first, bound to the window
// that resolve_hwnd gives, then the input side.
class RunTargetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        set_providers({std::make_shared<GameWindowProvider>()});
        select_window(std::nullopt);
        fake->print_available = true;
        fake->window_capture = true;
        fake->printed_image = test::solid_image(1296, 759, 40, 80, 120);
    }
    void TearDown() override {
        select_window(std::nullopt);
        set_providers({});
    }
    void select(WindowHandle hwnd) { select_window(WindowTarget{hwnd, kTitle, "game", "游戏窗口", ""}); }
    void bind(const std::string& capture, const std::string& input) {
        controller = backends.make_controller(
            TargetBinding::window(static_cast<WindowHandle>(backends.resolve_hwnd())),
            {screencap::parse(capture), input::parse(input)});
    }
    // Clicks the frame point through the mapping, as the worker's one click path does.
    void click(int gx, int gy) { controller->click({gx, gy}); }
    std::vector<WindowHandle> clicked_windows() {
        std::vector<WindowHandle> windows;
        for (const PostedMessage& m : fake->messages)
            windows.push_back(m.hwnd);
        return windows;
    }
    ScopedFakePlatform fake;
    engine::FacadeBackends backends;
    std::unique_ptr<Controller> controller;
};

TEST_F(RunTargetTest, InputIsBoundToTheCapturedWindowWithoutALookUpOfItsOwn) {
    fake->add_window(game_window(kFirst, {8, 31}, {1280, 720}));
    fake->add_window(game_window(kSecond, {508, 331}, {1280, 720}));
    select(kSecond);
    bind("printwindow", "postmessage");
    // The operator now picks the other window; the run keeps the one it bound.
    select(kFirst);
    const cv::Mat frame = controller->screencap();
    EXPECT_EQ(frame.cols, 1280);
    click(640, 360);
    EXPECT_EQ(clicked_windows(), std::vector<WindowHandle>(3, kSecond));
    EXPECT_EQ(fake->messages.front().lparam, (360 << 16) | 640);
}

TEST_F(RunTargetTest, ReopenedWindowIsCapturedAndClickedThroughItsNewHandle) {
    fake->add_window(game_window(kFirst, {8, 31}, {1280, 720}));
    select(kFirst);
    bind("printwindow", "postmessage");
    ASSERT_EQ(controller->screencap().cols, 1280);

    fake->remove_window(kFirst);
    fake->add_window(game_window(kReopened, {208, 131}, {1280, 720}));
    LogCapture log;
    const cv::Mat frame = controller->screencap();
    // The frame is the new window's client area, and a click maps into it and reaches it.
    EXPECT_EQ(frame.cols, 1280);
    EXPECT_NE(cv::countNonZero(frame.reshape(1)), 0);
    EXPECT_EQ(controller->to_target({0, 0}), (Point{208, 131}));
    click(10, 20);
    EXPECT_EQ(clicked_windows(), std::vector<WindowHandle>(3, kReopened));
    EXPECT_EQ(get_selected()->hwnd, kReopened);
    EXPECT_TRUE(
        log.contains("INFO 重新锁定游戏窗口: 句柄=" + std::to_string(kReopened) + " 捕获方式=printwindow"));
}

TEST_F(RunTargetTest, WithoutTheWindowFramesAreBlankAndNothingIsClicked) {
    // Another application's window where the game was: a click there must not land.
    fake->add_window(
        FakeWindow{0x4000, "editor", true, Rect{0, 0, 1920, 1080}, Point{0, 0}, Size{1920, 1080}});
    select(kFirst);
    for (const char* input : {"postmessage", "sendinput"}) {
        fake->messages.clear();
        fake->inputs.clear();
        fake->add_window(game_window(kFirst, {8, 31}, {1280, 720}));
        bind("printwindow", input);
        fake->remove_window(kFirst);
        for (int turn = 0; turn < 3; ++turn) {
            const cv::Mat frame = controller->screencap();
            EXPECT_EQ(frame.cols, 1920) << input;
            EXPECT_EQ(frame.rows, 1080) << input;
            EXPECT_EQ(cv::countNonZero(frame.reshape(1)), 0) << input;
            click(640, 360);
        }
        EXPECT_TRUE(fake->messages.empty()) << input;
        EXPECT_TRUE(fake->inputs.empty()) << input;
    }
}

// Two windows with the game's title: the capture library would find the first by title,
// so a binding to the second prints the second by its handle.
TEST_F(RunTargetTest, FramePoolNeverWatchesAnotherWindowOfTheSameTitle) {
    fake->add_window(game_window(kFirst, {8, 31}, {1280, 720}));
    fake->add_window(game_window(kSecond, {508, 331}, {1280, 720}));
    struct Case {
        WindowHandle bound;
        bool by_handle;
    };
    for (const Case c : {Case{kFirst, false}, Case{kSecond, true}}) {
        LogCapture log;
        const std::size_t sessions = fake->window_capture_titles.size();
        screencap::FramePoolBackend backend;
        backend.set_window(c.bound);
        // A session (which follows a title) is started only for the first; the fake's
        // sessions deliver no picture here.
        EXPECT_EQ(fake->window_capture_titles.size() - sessions, c.by_handle ? 0u : 1u);
        EXPECT_EQ(log.contains("WARNING FramePool: 另有同名窗口 '" + std::string(kTitle) +
                               "'，改为按句柄截取所选窗口 " + std::to_string(c.bound)),
                  c.by_handle);
        EXPECT_EQ(backend.grab().has_value(), c.by_handle);
    }
}

}  // namespace
}  // namespace kestrow
