// The window backends over the fake OS layer: what PrintWindow and a continuous window
// capture hand out, and how each says what went wrong. They are the Windows program's
// methods that Wine cannot run (its PrintWindow draws only what a window paints for
// WM_PRINT; Windows.Graphics.Capture is not in the mingw build), checked here instead.
#include <gtest/gtest.h>

#include "core/screencap/window_capture_backends.h"
#include "tests/support/fake_platform.h"
#include "tests/support/log_capture.h"

// A namespace of its own: the unity build puts this file together with the facade's.
namespace kestrow::window_backends_test {
namespace {

using test::FakeWindow;
using test::LogCapture;
using test::ScopedFakePlatform;

constexpr WindowHandle kGame = 0x51;
const char* const kTitle = "Chaos Zero Nightmare — simulator";

cv::Vec3b at(const Frame& frame, int x, int y) {
    return frame.at<cv::Vec3b>(y, x);
}

void add_game(test::FakePlatform& fake) {
    FakeWindow game;
    game.hwnd = kGame;
    game.title = kTitle;
    game.rect = Rect{100, 50, 1396, 809};
    game.client_origin = Point{108, 81};
    game.client = Size{1280, 720};
    fake.add_window(game);
}

TEST(PrintWindowBackendTest, HandsOutTheWholePrintedWindow) {
    ScopedFakePlatform fake;
    add_game(*fake);
    fake->print_available = true;
    fake->printed_image = test::solid_image(1296, 759, 10, 20, 30);
    LogCapture log;
    screencap::PrintWindowBackend backend;
    backend.set_window(kGame);
    const auto frame = backend.grab();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->cols, 1296);
    EXPECT_EQ(frame->rows, 759);
    EXPECT_EQ(at(*frame, 640, 360), cv::Vec3b(10, 20, 30));
    EXPECT_FALSE(log.contains("PrintWindow"));
}

TEST(PrintWindowBackendTest, AFailedPrintStillHandsOutThePictureWithADebugLine) {
    ScopedFakePlatform fake;
    add_game(*fake);
    fake->print_available = true;
    fake->print_succeeds = false;
    fake->printed_image = test::solid_image(1296, 759, 0, 0, 0);
    LogCapture log;
    screencap::PrintWindowBackend backend;
    backend.set_window(kGame);
    const auto frame = backend.grab();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->cols, 1296);
    EXPECT_TRUE(log.contains("DEBUG PrintWindow 返回 0（部分窗口仍可得到画面）"));
}

TEST(PrintWindowBackendTest, UnreadBitmapOrNoWindowGivesNothing) {
    ScopedFakePlatform fake;
    add_game(*fake);
    fake->print_available = true;
    {
        LogCapture log;
        screencap::PrintWindowBackend backend;
        backend.set_window(kGame);
        EXPECT_FALSE(backend.grab());  // the fake's GetDIBits reads nothing
        EXPECT_TRUE(log.contains("WARNING PrintWindow: GetDIBits 失败"));
    }
    fake->printed_image = test::solid_image(64, 64, 1, 1, 1);
    for (WindowHandle hwnd : {WindowHandle{0}, WindowHandle{0x99}}) {
        LogCapture log;
        screencap::PrintWindowBackend backend;
        backend.set_window(hwnd);
        EXPECT_FALSE(backend.grab()) << hwnd;
        EXPECT_FALSE(log.contains("PrintWindow")) << "nothing printed, nothing to say";
    }
}

TEST(FramePoolBackendTest, WatchesTheWindowsTitleAndHandsOutItsLatestFrameWithoutAlpha) {
    ScopedFakePlatform fake;
    add_game(*fake);
    fake->window_capture = true;
    fake->window_capture_picture = test::solid_image(1280, 720, 7, 8, 9);
    screencap::FramePoolBackend backend;
    backend.set_window(kGame);
    ASSERT_EQ(fake->window_capture_titles, std::vector<std::string>{kTitle});
    const auto frame = backend.grab();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->channels(), 3);
    EXPECT_EQ(frame->cols, 1280);
    EXPECT_EQ(at(*frame, 100, 100), cv::Vec3b(7, 8, 9));
    // A later picture replaces it.
    fake->window_capture_picture = test::solid_image(1280, 720, 70, 80, 90);
    EXPECT_EQ(at(*backend.grab(), 100, 100), cv::Vec3b(70, 80, 90));
    // Closed, the session ends; the next grab starts another.
    backend.close();
    ASSERT_TRUE(backend.grab());
    EXPECT_EQ(fake->window_capture_titles.size(), 2u);
}

TEST(FramePoolBackendTest, ASessionThatCannotStartIsLoggedAndGivesNothing) {
    ScopedFakePlatform fake;
    add_game(*fake);
    LogCapture log;
    screencap::FramePoolBackend backend;
    backend.set_window(kGame);
    EXPECT_FALSE(backend.grab());
    EXPECT_TRUE(log.contains("ERROR FramePool 启动失败: no window capture in the fake"));
}

}  // namespace
}  // namespace kestrow::window_backends_test
