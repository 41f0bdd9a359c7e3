#include <gtest/gtest.h>

#include <string>

#include "core/platform/x11/x11_capture.h"
#include "core/platform/x11/x11_mouse.h"
#include "core/platform/x11/x11_windows.h"
#include "tests/integration/x11/x11_test_support.h"
#include "tests/support/log_capture.h"

// Each case on an X server of its own, so it can be restarted or set up oddly.
namespace kestrow::platform::x11 {
namespace {

using test::LogCapture;
using test::x11::Colour;
using test::x11::ColourWindow;
using test::x11::DisplayOverride;
using test::x11::pixel;
using test::x11::PrivateXServer;

constexpr uint32_t kRed = 0xc02010;

TEST(X11RobustnessTest, LostConnectionIsReopenedAtTheNextCall) {
    auto server =
        std::make_unique<PrivateXServer>(24, std::vector<std::string>{}, PrivateXServer::number_to_restart());
    ASSERT_TRUE(server->ok());
    const int number = server->display();
    DisplayOverride display(server->name());
    X11Windows windows;
    X11Capture capture{windows};
    X11Mouse mouse;
    {
        ColourWindow game("kestrow test: game", Rect{10, 10, 210, 110}, kRed);
        ASSERT_NE(windows.find_window("kestrow test: game"), 0u);
        ASSERT_TRUE(mouse.cursor_pos());
        server.reset();  // the server goes away, taking every connection with it
        EXPECT_EQ(windows.find_window("kestrow test: game"), 0u);
    }
    server = std::make_unique<PrivateXServer>(24, std::vector<std::string>{}, number);
    ASSERT_TRUE(server->ok());
    ColourWindow game("kestrow test: game", Rect{10, 10, 210, 110}, kRed);
    LogCapture log;
    const WindowHandle hwnd = windows.find_window("kestrow test: game");
    EXPECT_EQ(hwnd, game.handle());
    EXPECT_EQ(windows.client_size(hwnd), (std::optional<Size>(Size{200, 100})));
    bool printed = false;
    const auto image = capture.print_window(hwnd, printed);
    ASSERT_TRUE(image);
    EXPECT_TRUE(printed);
    EXPECT_TRUE(mouse.set_cursor_pos(Point{50, 60}));
    EXPECT_EQ(mouse.cursor_pos(), (std::optional<Point>(Point{50, 60})));
    EXPECT_TRUE(log.contains("X11: the connection to the display was lost; opening a new one"));
}

TEST(X11RobustnessTest, OtherPixelLayoutIsRefusedWithOneErrorLine) {
    PrivateXServer server(16);
    ASSERT_TRUE(server.ok());
    DisplayOverride display(server.name());
    X11Windows windows;
    X11Capture capture{windows};
    // The colour goes to the server as a raw pixel value, so on this screen it is given in 16 bits
    // and not as 0xRRGGBB.
    ColourWindow game("kestrow test: 16 bit", Rect{10, 10, 210, 110}, 0xf800);
    LogCapture log;
    std::string error;
    EXPECT_FALSE(capture.create_desktop_grabber(error));
    EXPECT_NE(error.find("depth 16, 16 bits per pixel"), std::string::npos) << error;
    // Starts as true so that the check below proves print_window cleared it.
    bool printed = true;
    EXPECT_FALSE(capture.print_window(game.handle(), printed));
    EXPECT_FALSE(capture.print_window(game.handle(), printed));
    EXPECT_FALSE(printed);
    // One line, however often it is met (in this process).
    EXPECT_EQ(log.count("only 24/32-bit little-endian BGRX can be captured"), 1u);
}

// Without Composite the window is read from the screen: the part off the screen is
// black instead of the whole read failing.
TEST(X11RobustnessTest, WindowPartlyOffTheScreenIsClippedWithoutComposite) {
    PrivateXServer server(24, {"-extension", "Composite"});
    ASSERT_TRUE(server.ok());
    DisplayOverride display(server.name());
    X11Windows windows;
    X11Capture capture{windows};
    std::string error;
    EXPECT_FALSE(capture.window_capture_available(error));
    EXPECT_EQ(error, "the X server has no Composite extension (0.2 or later)");

    // The screen is 1920x1080, so of this 400x300 window only x from 100 and y below 80 in window
    // coordinates are visible. Pixel (150, 50) is at (50, 1050) on the screen, (50, 50) at (-50,
    // 1050) and (150, 100) at (50, 1100).
    ColourWindow game("kestrow test: off screen", Rect{-100, 1000, 300, 1300}, kRed);
    bool printed = false;
    const auto image = capture.print_window(game.handle(), printed);
    ASSERT_TRUE(image);
    EXPECT_TRUE(printed);
    EXPECT_EQ(image->width, 400);
    EXPECT_EQ(image->height, 300);
    EXPECT_EQ(pixel(*image, 150, 50), Colour::of(kRed));
    EXPECT_EQ(pixel(*image, 50, 50), Colour{});    // left of the screen
    EXPECT_EQ(pixel(*image, 150, 100), Colour{});  // below it
}

}  // namespace
}  // namespace kestrow::platform::x11
