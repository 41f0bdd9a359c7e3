#include <gtest/gtest.h>

#include <array>

#include "core/platform/platform.h"
#include "core/platform/win32/win32_util.h"
#include "tests/win32/test_window.h"

namespace kestrow::platform {
namespace {

using win32::from_hwnd;
using win32_test::TestWindow;

Capture& capture() {
    return current()->capture();
}

std::array<std::uint8_t, 3> pixel(const Image& image, int x, int y) {
    // Rows are packed at three bytes a pixel with no padding: in a 400 wide image pixel (20, 20)
    // starts at (20 * 400 + 20) * 3 = 24060. Nothing checks the range, so callers must stay inside
    // the image.
    const size_t at = (static_cast<size_t>(y) * image.width + x) * 3;
    return {image.bgr[at], image.bgr[at + 1], image.bgr[at + 2]};
}

std::array<std::uint8_t, 3> bgr_of(COLORREF colour) {
    // A COLORREF keeps red in its lowest byte, so the channels are picked out by name: RGB(200,
    // 40, 90) becomes {90, 40, 200}.
    return {GetBValue(colour), GetGValue(colour), GetRValue(colour)};
}

TEST(Win32Capture, PrintWindowReadsTheWholeWindowBack) {
    TestWindow window(L"Kestrow printed window", RECT{150, 150, 550, 450});
    std::string error;
    EXPECT_TRUE(capture().print_window_available(error)) << error;
    bool printed = false;
    const auto image = capture().print_window(from_hwnd(window.hwnd()), printed);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 400);
    EXPECT_EQ(image->height, 300);
    EXPECT_EQ(image->bgr.size(), 400u * 300u * 3u);
    ASSERT_TRUE(printed);
    // Windows draws the frame too and the client area at its place inside it; Wine's
    // PrintWindow draws only the client area, at the bitmap's origin.
    POINT origin{0, 0};
    ::ClientToScreen(window.hwnd(), &origin);
    // The window's outer corner is at (150, 150), so subtracting 150 turns the client origin from
    // screen into image coordinates.
    const int left = win32_test::running_under_wine() ? 0 : origin.x - 150;
    const int top = win32_test::running_under_wine() ? 0 : origin.y - 150;
    // The square covers client pixels 10 to 29 both ways, so 20 falls inside it while 5 and 100
    // fall on the plain fill.
    EXPECT_EQ(pixel(*image, left + 20, top + 20), bgr_of(win32_test::kSquareColour));
    EXPECT_EQ(pixel(*image, left + 100, top + 100), bgr_of(win32_test::kClientColour));
    EXPECT_EQ(pixel(*image, left + 5, top + 5), bgr_of(win32_test::kClientColour));
}

// Windows prints a window from the picture the compositor keeps of it. Wine asks the
// window to draw itself instead (WM_PRINT, then WM_PRINTCLIENT): a window that paints only
// for WM_PAINT, as Qt's and a DirectX game's do, comes out black there, though PrintWindow
// reports success. That is why "printwindow" sees no game window under Wine.
TEST(Win32Capture, PrintWindowOfAWindowThatPaintsOnlyForWmPaint) {
    TestWindow window(L"Kestrow paints only for WM_PAINT", RECT{150, 150, 550, 450});
    window.paint_only_on_wm_paint();
    bool printed = false;
    const auto image = capture().print_window(from_hwnd(window.hwnd()), printed);
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(printed);
    POINT origin{0, 0};
    ::ClientToScreen(window.hwnd(), &origin);
    // The window has painted itself: the screen shows its colour.
    ASSERT_TRUE(win32_test::pump_until([&] {
        HDC screen = ::GetDC(nullptr);
        const COLORREF shown = ::GetPixel(screen, origin.x + 100, origin.y + 100);
        ::ReleaseDC(nullptr, screen);
        return shown == win32_test::kClientColour;
    }));
    if (win32_test::running_under_wine()) {
        EXPECT_EQ(pixel(*image, 100, 100), (std::array<std::uint8_t, 3>{0, 0, 0}));
        EXPECT_EQ(pixel(*image, 20, 20), (std::array<std::uint8_t, 3>{0, 0, 0}));
    } else {
        EXPECT_EQ(pixel(*image, origin.x - 150 + 100, origin.y - 150 + 100),
                  bgr_of(win32_test::kClientColour));
    }
}

TEST(Win32Capture, PrintWindowOfNoWindowGivesNothing) {
    WindowHandle dead = 0;
    {
        TestWindow window(L"Kestrow gone before printing", RECT{150, 150, 350, 350});
        dead = from_hwnd(window.hwnd());
    }
    for (WindowHandle hwnd : {dead, WindowHandle{0}}) {
        // Starts as true so that the check below fails unless print_window itself clears the flag.
        bool printed = true;
        EXPECT_EQ(capture().print_window(hwnd, printed), std::nullopt);
        EXPECT_FALSE(printed);
    }
}

// Wine has no desktop duplication; Windows has it. Either way the answer is clean.
TEST(Win32Capture, DesktopGrabberGivesTheDesktopOrItsReason) {
    // The second round shows that a grabber can be asked for again after the first was stopped and
    // destroyed, or refused.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string error;
        auto grabber = capture().create_desktop_grabber(error);
        if (!grabber) {
            EXPECT_NE(error.find("DXGI desktop duplication failed at "), std::string::npos) << error;
            EXPECT_NE(error.find("HRESULT 0x"), std::string::npos) << error;
            continue;
        }
        auto image = grabber->grab();
        // A working grabber may still have no frame to give, so the size is checked only when one
        // came.
        if (image) {
            EXPECT_EQ(image->width, ::GetSystemMetrics(SM_CXSCREEN));
            EXPECT_EQ(image->height, ::GetSystemMetrics(SM_CYSCREEN));
        }
        grabber->stop();
        EXPECT_EQ(grabber->grab(), std::nullopt) << "a stopped grabber has nothing";
    }
}

TEST(Win32Capture, ContinuousWindowCaptureSaysWhyItIsMissing) {
    std::string error;
    if (capture().window_capture_available(error)) GTEST_SKIP() << "built with Windows.Graphics.Capture";
    EXPECT_NE(error.find("Windows.Graphics.Capture"), std::string::npos) << error;
    std::string start_error;
    EXPECT_EQ(capture().start_window_capture(
                  "Kestrow", 1, [](const std::uint8_t*, int, int) {}, start_error),
              nullptr);
    EXPECT_EQ(start_error, error);
}

}  // namespace
}  // namespace kestrow::platform
