#include <gtest/gtest.h>

#include <QThread>

#include <cstdlib>
#include <string>

#include "core/input/input_simulator.h"
#include "core/platform/platform.h"
#include "core/platform/x11/xcb_handles.h"
#include "core/screencap/screen_capturer.h"
#include "core/window/target_selection.h"
#include "core/window/window_utils.h"
#include "tests/support/gamesim_process.h"
#include "tests/support/log_capture.h"

namespace kestrow {
namespace {

using test::GameSim;
using test::LogCapture;

bool is_blank_frame(const Frame& frame) {
    return cv::countNonZero(frame.reshape(1)) == 0;
}

// Unmaps or maps the window from a connection of the test's own, as a window manager does
// when it iconifies or restores a window. Returns once the server has carried it out.
bool set_mapped(WindowHandle hwnd, bool mapped) {
    platform::x11::Connection connection = platform::x11::connect_display();
    if (!connection) return false;
    xcb_connection_t* c = connection.get();
    const auto window = static_cast<xcb_window_t>(hwnd);
    const xcb_void_cookie_t cookie =
        mapped ? xcb_map_window_checked(c, window) : xcb_unmap_window_checked(c, window);
    platform::x11::Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
    return !error;
}

platform::Windows& windows() {
    return platform::current()->windows();
}

// Polls (bounded) until the window's client size reads as `expected`.
bool wait_for_client_size(WindowHandle hwnd, Size expected) {
    for (int i = 0; i < 200; ++i) {
        if (windows().client_size(hwnd) == std::optional<Size>(expected)) return true;
        QThread::msleep(50);
    }
    return false;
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
            if (!is_blank_frame(capturer.capture_game_area())) return true;
            QThread::msleep(50);
        }
        return false;
    }
    bool minimise() const { return set_mapped(hwnd, false) && wait_for_client_size(hwnd, Size{0, 0}); }
    // A capture of the minimised window: the blank base-size frame, said in the log as
    // `expected_line`, and the base size as the resolution.
    static void expect_blank_frame(ScreenCapturer& capturer, const std::string& expected_line) {
        LogCapture log;
        const Frame frame = capturer.capture_game_area();
        EXPECT_EQ(frame.cols, 1920);
        EXPECT_EQ(frame.rows, 1080);
        EXPECT_TRUE(is_blank_frame(frame));
        EXPECT_TRUE(log.contains(expected_line)) << expected_line;
        EXPECT_EQ(capturer.get_resolution(), (Size{1920, 1080}));
        // Nothing to show is the expected state of a minimised window, not a failed capture.
        EXPECT_FALSE(log.contains("按窗口裁剪"));
        EXPECT_FALSE(log.contains("GetDIBits"));
        EXPECT_FALSE(log.contains("截图失败"));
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
    EXPECT_FALSE(is_blank_frame(frame));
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
    EXPECT_FALSE(is_blank_frame(frame));
    EXPECT_TRUE(log.contains("按窗口裁剪 ("));
}

TEST_F(X11WindowPathTest, MinimisedWindowIsParkedFarOffScreenAtItsOwnSize) {
    const auto shown = windows().window_rect(hwnd);
    const auto shown_origin = windows().client_to_screen(hwnd, Point{0, 0});
    ASSERT_TRUE(shown && shown_origin);
    EXPECT_EQ(shown->width(), 1280);
    EXPECT_EQ(shown->height(), 720);
    ASSERT_TRUE(minimise());

    const auto parked = windows().window_rect(hwnd);
    ASSERT_TRUE(parked);
    EXPECT_EQ(*parked, (Rect{-32000, -32000, -32000 + shown->width(), -32000 + shown->height()}));
    // The client area moves with the rectangle, and the two conversions still undo each other.
    const auto origin = windows().client_to_screen(hwnd, Point{0, 0});
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->x - parked->left, shown_origin->x - shown->left);
    EXPECT_EQ(origin->y - parked->top, shown_origin->y - shown->top);
    for (const Point client : {Point{0, 0}, Point{640, 360}, Point{1279, 719}}) {
        const auto screen = windows().client_to_screen(hwnd, client);
        ASSERT_TRUE(screen);
        EXPECT_EQ(windows().screen_to_client(hwnd, *screen), std::optional<Point>(client));
    }
    EXPECT_EQ(windows().screen_to_client(hwnd, Point{500, 400}),
              std::optional<Point>(Point{500 - origin->x, 400 - origin->y}));
}

TEST_F(X11WindowPathTest, MinimisedWindowGivesTheBlankFrameOnTheDesktopPath) {
    ScreenCapturer capturer("auto");
    ASSERT_EQ(capturer.backend().name(), "dxgi");
    capturer.set_window(hwnd);
    ASSERT_FALSE(is_blank_frame(capturer.capture_game_area()));
    ASSERT_TRUE(minimise());
    expect_blank_frame(capturer, "DEBUG [dxgi] 裁剪为空（窗口可能已最小化），返回空白帧");
}

TEST_F(X11WindowPathTest, MinimisedWindowGivesTheBlankFrameOnTheWindowPath) {
    ScreenCapturer capturer("printwindow");
    capturer.set_window(hwnd);
    capturer.capture_game_area();
    ASSERT_EQ(capturer.get_resolution(), (Size{1280, 720}));
    ASSERT_TRUE(minimise());
    expect_blank_frame(capturer, "DEBUG [printwindow] 客户区为空（窗口可能已最小化），返回空白帧");
}

TEST_F(X11WindowPathTest, RestoredWindowIsFoundWhereItWasAndCapturedAgain) {
    const auto shown = windows().window_rect(hwnd);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(minimise());
    ASSERT_TRUE(set_mapped(hwnd, true));
    ASSERT_TRUE(wait_for_client_size(hwnd, Size{1280, 720}));
    EXPECT_EQ(windows().window_rect(hwnd), shown);
    // The window repaints itself after it is mapped again.
    ASSERT_TRUE(wait_for_first_picture());

    ScreenCapturer capturer("auto");
    capturer.set_window(hwnd);
    LogCapture log;
    EXPECT_FALSE(is_blank_frame(capturer.capture_game_area()));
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
