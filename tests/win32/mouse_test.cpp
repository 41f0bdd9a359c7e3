/*
 * Exercises message delivery, cursor placement, system metrics and synthesized input on the real
 * desktop. The message tests give each batch a chosen lparam, then pick their own messages out of
 * the TestWindow's log by that value. The input tests turn a screen point into normalized
 * coordinates, move the real cursor there and wait for the effect, since input is handled
 * asynchronously. They share one cursor with everything else on the desktop, so other mouse
 * activity during a run can disturb them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/platform/platform.h"
#include "core/platform/win32/win32_util.h"
#include "tests/win32/test_window.h"

namespace kestrow::platform {
namespace {

using win32::from_hwnd;
using win32_test::Received;
using win32_test::TestWindow;

Mouse& mouse() {
    return current()->mouse();
}

std::intptr_t make_lparam(int x, int y) {
    // Packs x into the low word and y into the high word, as mouse messages expect: (40, 50) gives
    // 50 * 65536 + 40 = 3276840. The masks keep a negative coordinate from spilling into the other
    // half.
    return static_cast<std::intptr_t>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) | (x & 0xFFFF));
}

// Only the messages that carry `lparam`: the system adds moves of its own when a window
// appears under the cursor.
std::vector<Received> carrying(const std::vector<Received>& all, LPARAM lparam) {
    std::vector<Received> result;
    // Key messages are left out because their lparam holds a repeat count and scan code, which
    // could equal a packed point by chance.
    std::copy_if(all.begin(), all.end(), std::back_inserter(result),
                 [&](const Received& r) { return r.lparam == lparam && r.message != WM_KEYDOWN; });
    return result;
}

TEST(Win32Mouse, PostedMessagesArriveInOrderWithoutMovingTheCursor) {
    // The cursor is put away from the window before it appears, and the test reads it only
    // once the display has settled: under Wine the pointer events of a window mapped under
    // the old pointer position can arrive after the move and put the cursor back there.
    ASSERT_TRUE(mouse().set_cursor_pos({20, 20}));
    ASSERT_TRUE(win32_test::pump_until([] { return mouse().cursor_pos() == Point{20, 20}; }, 2000));
    TestWindow window(L"Kestrow post target", RECT{200, 200, 600, 500});
    // The predicate never holds, so this simply runs the message loop for 200 ms; the false result
    // is expected and ignored.
    win32_test::pump_until([] { return false; }, 200);
    const std::optional<Point> before = mouse().cursor_pos();
    ASSERT_TRUE(before.has_value());
    const std::intptr_t lparam = make_lparam(40, 50);
    const WindowHandle hwnd = from_hwnd(window.hwnd());
    EXPECT_TRUE(mouse().post_message(hwnd, kWmMouseMove, 0, lparam));
    EXPECT_TRUE(mouse().post_message(hwnd, kWmLButtonDown, kMkLButton, lparam));
    EXPECT_TRUE(mouse().post_message(hwnd, kWmLButtonUp, 0, lparam));

    // Waiting for at least three and then requiring exactly three makes a duplicate that is
    // already in the log fail the test.
    ASSERT_TRUE(window.wait_until([&](const auto& all) { return carrying(all, lparam).size() >= 3; }));
    const auto got = carrying(window.received(), lparam);
    ASSERT_EQ(got.size(), 3u);
    const UINT messages[] = {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP};
    const WPARAM wparams[] = {0, MK_LBUTTON, 0};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].hwnd, window.hwnd());
        EXPECT_EQ(got[i].message, messages[i]);
        EXPECT_EQ(got[i].wparam, wparams[i]);
    }
    EXPECT_EQ(mouse().cursor_pos(), before);
}

TEST(Win32Mouse, PostToAChildReachesTheChild) {
    // The outer braces are the list of children and the inner ones a Child with only its rect
    // given, so it is visible and enabled by default.
    TestWindow window(L"Kestrow child target", RECT{200, 200, 600, 500}, {{RECT{50, 50, 150, 150}}});
    const std::intptr_t lparam = make_lparam(5, 6);
    EXPECT_TRUE(mouse().post_message(from_hwnd(window.child(0)), kWmLButtonDown, kMkLButton, lparam));
    ASSERT_TRUE(window.wait_until([&](const auto& all) { return !carrying(all, lparam).empty(); }));
    // Parent and child write to the same log, so only the recorded hwnd tells which of them got
    // the message.
    EXPECT_EQ(carrying(window.received(), lparam).front().hwnd, window.child(0));
}

TEST(Win32Mouse, SendReturnsOnlyAfterTheWindowHandledTheMessage) {
    TestWindow window(L"Kestrow send target", RECT{200, 200, 600, 500});
    const std::intptr_t lparam = make_lparam(70, 80);
    const WindowHandle hwnd = from_hwnd(window.hwnd());
    EXPECT_TRUE(mouse().send_message(hwnd, kWmLButtonDown, kMkLButton, lparam));
    // There is deliberately no wait here: the window logs the message while handling it, so a call
    // that merely queued it could return with the log still empty.
    EXPECT_EQ(carrying(window.received(), lparam).size(), 1u) << "handled before the call returned";
    EXPECT_TRUE(mouse().send_message(hwnd, kWmLButtonUp, 0, lparam));
    const auto got = carrying(window.received(), lparam);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(got[0].wparam, static_cast<WPARAM>(MK_LBUTTON));
    EXPECT_EQ(got[1].message, static_cast<UINT>(WM_LBUTTONUP));
}

TEST(Win32Mouse, MessagesToDeadWindowsFail) {
    WindowHandle dead = 0;
    {
        TestWindow window(L"Kestrow gone", RECT{200, 200, 400, 400});
        // The handle is taken while the window lives; the destructor at the end of this block
        // destroys the window and leaves the value stale.
        dead = from_hwnd(window.hwnd());
    }
    for (WindowHandle hwnd : {dead, WindowHandle{0}}) {
        EXPECT_FALSE(mouse().post_message(hwnd, kWmLButtonDown, kMkLButton, 0));
        EXPECT_FALSE(mouse().send_message(hwnd, kWmLButtonDown, kMkLButton, 0));
    }
}

TEST(Win32Mouse, CursorGoesWhereItIsPut) {
    // The system confines the cursor to the visible desktop, so (1919, 1079) needs a screen area
    // of at least 1920 by 1080.
    for (Point point : {Point{0, 0}, Point{960, 540}, Point{1919, 1079}, Point{123, 456}}) {
        ASSERT_TRUE(mouse().set_cursor_pos(point));
        EXPECT_EQ(mouse().cursor_pos(), point);
    }
}

TEST(Win32Mouse, SystemMetricsAreTheSystemsOwn) {
    for (int index : {kSmCxScreen, kSmCyScreen, kSmXVirtualScreen, kSmYVirtualScreen, kSmCxVirtualScreen,
                      kSmCyVirtualScreen}) {
        EXPECT_EQ(mouse().system_metric(index), ::GetSystemMetrics(index)) << index;
    }
    // Equality alone would also hold if both sides reported zero, so the sizes must be plausible
    // as well.
    EXPECT_GT(mouse().system_metric(kSmCxScreen), 1);
    EXPECT_GE(mouse().system_metric(kSmCxVirtualScreen), mouse().system_metric(kSmCxScreen));
}

// dx, dy as the SendInput backend computes them for a point of the virtual desktop.
MouseInput absolute_move(Point point) {
    const int vx = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int vy = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
    // At least 2, so that the divisor vw - 1 below can't become zero.
    const int vw = std::max(2, ::GetSystemMetrics(SM_CXVIRTUALSCREEN));
    const int vh = std::max(2, ::GetSystemMetrics(SM_CYVIRTUALSCREEN));
    MouseInput input;
    // Maps the first pixel to 0 and the last to 65535. With vx = 0 and vw = 1920, x = 960 gives
    // 960 * 65535 / 1919 = 32784.6, rounded to 32785.
    input.dx = static_cast<int>(std::nearbyint((point.x - vx) * 65535.0 / (vw - 1)));
    input.dy = static_cast<int>(std::nearbyint((point.y - vy) * 65535.0 / (vh - 1)));
    // Without the absolute flag dx and dy would count as a relative move, and without the virtual
    // desktop flag they would span only the primary screen.
    input.flags = kMouseEventMove | kMouseEventAbsolute | kMouseEventVirtualDesk;
    return input;
}

TEST(Win32Mouse, AbsoluteInputMovesTheCursorToThePoint) {
    const int width = ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int height = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
    for (Point point :
         {Point{0, 0}, Point{width / 2, height / 2}, Point{width - 1, height - 1}, Point{77, 301}}) {
        // Moves the cursor off the target first, so that a position left by the previous round
        // can't satisfy the wait.
        mouse().set_cursor_pos({5, 5});
        ASSERT_TRUE(mouse().send_mouse_input(absolute_move(point)));
        ASSERT_TRUE(win32_test::pump_until([&] { return mouse().cursor_pos() == point; }, 2000))
            << point.x << "," << point.y << " gave " << mouse().cursor_pos()->x << ","
            << mouse().cursor_pos()->y;
    }
}

TEST(Win32Mouse, InputClicksTheWindowUnderThePoint) {
    TestWindow window(L"Kestrow input target", RECT{300, 250, 800, 650});
    ::SetForegroundWindow(window.hwnd());
    // Input goes to whatever lies under a screen position, so the client point is converted first.
    // The window is topmost, which keeps ordinary windows from covering it.
    POINT client{120, 90};
    ::ClientToScreen(window.hwnd(), &client);
    ASSERT_TRUE(mouse().send_mouse_input(absolute_move({client.x, client.y})));
    // The button events carry no position; they act where the cursor is, so the move must be sent
    // before them.
    MouseInput down;
    down.flags = kMouseEventLeftDown;
    MouseInput up;
    up.flags = kMouseEventLeftUp;
    ASSERT_TRUE(mouse().send_mouse_input(down));
    ASSERT_TRUE(mouse().send_mouse_input(up));

    const std::intptr_t lparam = make_lparam(120, 90);
    // Matching the lparam as well as the message shows that the click landed on exactly client
    // pixel (120, 90).
    auto has = [&](const std::vector<Received>& all, UINT message) {
        return std::any_of(all.begin(), all.end(),
                           [&](const Received& r) { return r.message == message && r.lparam == lparam; });
    };
    // The release follows the press, so once it is logged the press can be checked without another
    // wait.
    ASSERT_TRUE(window.wait_until([&](const auto& all) { return has(all, WM_LBUTTONUP); }));
    EXPECT_TRUE(has(window.received(), WM_LBUTTONDOWN));
}

}  // namespace
}  // namespace kestrow::platform
