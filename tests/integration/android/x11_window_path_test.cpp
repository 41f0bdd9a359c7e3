#include <gtest/gtest.h>

#include <QThread>

#include <cstdlib>

#include "core/input/input_simulator.h"
#include "core/screencap/screen_capturer.h"
#include "core/window/target_selection.h"
#include "core/window/window_utils.h"
#include "tests/integration/android/gamesim_process.h"
#include "tests/support/log_capture.h"

namespace kestrow {
namespace {

using test::GameSim;
using test::LogCapture;

bool is_blank(const Frame& frame) {
    return cv::countNonZero(frame.reshape(1)) == 0;
}

// The simulator's window on a real X server (no window manager): captured through the
// desktop and window-printing paths and clicked with posted mouse messages.
class X11WindowPathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
        const auto before = test::game_windows_now();
        sim = std::make_unique<GameSim>(QStringList{"--window", "--window-size", "1280x720"}, false);
        ASSERT_TRUE(sim->running()) << sim->output();
        set_providers({std::make_shared<GameWindowProvider>()});
        hwnd = test::wait_for_new_game_window(before);
        ASSERT_NE(hwnd, 0u);
        // Bind this test's own window, as the operator's choice on the Run page would.
        select_window(WindowTarget{hwnd, get_window_title(hwnd), "game", "游戏窗口", ""});
        ASSERT_TRUE(wait_for_first_picture()) << "the simulator's window stayed blank";
    }
    // The window is painted some time after it is mapped, later still on a loaded
    // machine; a capture before that is rightly blank.
    bool wait_for_first_picture() const {
        ScreenCapturer capturer("printwindow");
        capturer.set_window(hwnd);
        for (int i = 0; i < 200; ++i) {
            if (!is_blank(capturer.capture_game_area())) return true;
            QThread::msleep(50);
        }
        return false;
    }
    void TearDown() override {
        select_window(std::nullopt);
        set_providers({});
    }
    std::unique_ptr<GameSim> sim;
    WindowHandle hwnd = 0;
};

TEST_F(X11WindowPathTest, PrintedWindowIsTheClientAreaAtItsOwnSize) {
    ScreenCapturer capturer("printwindow");
    EXPECT_EQ(capturer.backend().name(), "printwindow");
    capturer.set_window(hwnd);
    const Frame frame = capturer.capture_game_area();
    EXPECT_EQ(frame.cols, 1280);
    EXPECT_EQ(frame.rows, 720);
    EXPECT_FALSE(is_blank(frame));
    EXPECT_EQ(capturer.get_resolution(), (Size{1280, 720}));
}

TEST_F(X11WindowPathTest, DesktopPathStretchesTheWindowToTheBaseSize) {
    ScreenCapturer capturer("auto");
    EXPECT_EQ(capturer.backend().name(), "dxgi");
    capturer.set_window(hwnd);
    LogCapture log;
    const Frame frame = capturer.capture_game_area();
    EXPECT_EQ(frame.cols, 1920);
    EXPECT_EQ(frame.rows, 1080);
    EXPECT_FALSE(is_blank(frame));
    EXPECT_TRUE(log.contains("按窗口裁剪 ("));
}

TEST_F(X11WindowPathTest, PostedClickReachesTheGameAtTheMappedPoint) {
    ScreenCapturer capturer("printwindow");
    capturer.set_window(hwnd);
    capturer.capture_game_area();
    const Point screen = capturer.game_to_screen(640, 360);
    InputSimulator input("postmessage");
    EXPECT_EQ(input.backend().hwnd(), hwnd);
    input.click_at(screen.x, screen.y);
    nlohmann::json tap;
    for (int i = 0; i < 100 && tap.is_null(); ++i) {
        for (const auto& e : sim->events()) {
            if (e.value("event", "") == "tap") tap = e;
        }
        if (tap.is_null()) QThread::msleep(50);
    }
    ASSERT_FALSE(tap.is_null());
    // The window shows the 1920x1080 scene at 1280x720: client (640, 360) is scene (960, 540).
    EXPECT_EQ(tap["tap"], nlohmann::json::array({960, 540}));
}

}  // namespace
}  // namespace kestrow
