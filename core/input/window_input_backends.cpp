/*
 * Carries out one click in three ways: messages posted to a window, messages sent to it, or system
 * mouse input. Each click() fetches the mouse primitives from the current platform and waits
 * between its steps through the injected sleeper. The two message backends need a bound handle and
 * drop the click with a warning when it is 0. The two backends that move the cursor read its
 * position first and put it back at the end unless keep_mouse is set.
 */
#include "core/input/window_input_backends.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "core/input/input_utils.h"
#include "core/log/log.h"

namespace kestrow::input {

using namespace std::chrono_literals;

Sleeper default_sleeper() {
    return [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
}

// ---- PostMessage ----

PostMessageBackend::PostMessageBackend(bool resolve_child, Sleeper sleeper)
    : resolve_child_(resolve_child), sleeper_(std::move(sleeper)) {}

// The child search takes the point in the bound window's client coordinates. A child has its own
// origin, so for a child the point is converted afresh from screen coordinates. If a conversion
// yields nothing, the screen point is used unchanged.
PostMessageBackend::Target PostMessageBackend::resolve_target(int x, int y) const {
    auto& windows = platform::current()->windows();
    const Point screen{x, y};
    const Point client = windows.screen_to_client(hwnd_, screen).value_or(screen);
    if (!resolve_child_) return {hwnd_, client};
    const WindowHandle child = windows.child_window_from_point(
        hwnd_, client,
        platform::kCwpSkipInvisible | platform::kCwpSkipDisabled | platform::kCwpSkipTransparent);
    // The search can return 0 or the bound window itself; both mean that no child takes the click.
    if (child != 0 && child != hwnd_)
        return {child, windows.screen_to_client(child, screen).value_or(screen)};
    return {hwnd_, client};
}

void PostMessageBackend::click(int x, int y, int, int) {
    if (hwnd_ == 0) {
        log_warning("PostMessage 后端未绑定窗口句柄，点击被忽略");
        return;
    }
    const Target target = resolve_target(x, y);
    const std::intptr_t lparam = make_lparam(target.client.x, target.client.y);
    auto& mouse = platform::current()->mouse();
    // The move comes first so that the window learns the pointer's place before the press; all
    // three messages carry the same point.
    mouse.post_message(target.hwnd, platform::kWmMouseMove, 0, lparam);
    // wParam names the buttons held down: the left one at the press, none at the release.
    mouse.post_message(target.hwnd, platform::kWmLButtonDown, platform::kMkLButton, lparam);
    sleeper_(20ms);
    mouse.post_message(target.hwnd, platform::kWmLButtonUp, 0, lparam);
}

// ---- SendMessage ----

SendMessageBackend::SendMessageBackend(Sleeper sleeper) : sleeper_(std::move(sleeper)) {}

void SendMessageBackend::click(int x, int y, int, int) {
    if (hwnd_ == 0) {
        log_warning("SendMessage 后端未绑定窗口句柄，点击被忽略");
        return;
    }
    auto& mouse = platform::current()->mouse();
    // Must be read before the cursor moves; an empty result means there is nothing to restore.
    const auto saved = mouse.cursor_pos();
    mouse.set_cursor_pos(Point{x, y});
    // Lets the cursor arrive before the press is sent.
    sleeper_(10ms);
    const Point client = screen_to_client(hwnd_, x, y);
    const std::intptr_t lparam = make_lparam(client.x, client.y);
    mouse.send_message(hwnd_, platform::kWmLButtonDown, platform::kMkLButton, lparam);
    sleeper_(20ms);
    mouse.send_message(hwnd_, platform::kWmLButtonUp, 0, lparam);
    if (!keep_mouse && saved) mouse.set_cursor_pos(*saved);
}

// ---- SendInput ----

SendInputBackend::SendInputBackend(Sleeper sleeper) : sleeper_(std::move(sleeper)) {}

void SendInputBackend::move_abs(int x, int y, int, int) {
    auto& mouse = platform::current()->mouse();
    // The virtual screen spans all monitors, and its origin is negative when one lies left of or
    // above the primary.
    int vx = mouse.system_metric(platform::kSmXVirtualScreen);
    int vy = mouse.system_metric(platform::kSmYVirtualScreen);
    int vw = mouse.system_metric(platform::kSmCxVirtualScreen);
    int vh = mouse.system_metric(platform::kSmCyVirtualScreen);
    std::uint32_t flags =
        platform::kMouseEventMove | platform::kMouseEventAbsolute | platform::kMouseEventVirtualDesk;
    // Without a usable virtual screen size, the primary screen is the reference. The virtual-desk
    // flag has to go too, since it decides which area the absolute range covers.
    if (vw <= 1 || vh <= 1) {
        vx = vy = 0;
        vw = mouse.system_metric(platform::kSmCxScreen);
        vh = mouse.system_metric(platform::kSmCyScreen);
        flags = platform::kMouseEventMove | platform::kMouseEventAbsolute;
    }
    // Keeps the divisors vw - 1 and vh - 1 at 1 or more.
    vw = std::max(vw, 2);
    vh = std::max(vh, 2);
    // Nearest integer, an exact half to the even neighbour.
    const int dx = static_cast<int>(std::nearbyint(static_cast<double>(x - vx) * 65535.0 / (vw - 1)));
    // Absolute coordinates run from 0 to 65535 over the area. With vy = 0 and vh = 1080, y = 540
    // gives 540 * 65535 / 1079 = 32797.87, so 32798, and the last row, 1079, gives exactly 65535.
    const int dy = static_cast<int>(std::nearbyint(static_cast<double>(y - vy) * 65535.0 / (vh - 1)));
    mouse.send_mouse_input(platform::MouseInput{dx, dy, 0, flags, 0, 0});
}

void SendInputBackend::click(int x, int y, int screen_w, int screen_h) {
    auto& mouse = platform::current()->mouse();
    const auto saved = mouse.cursor_pos();
    move_abs(x, y, screen_w, screen_h);
    sleeper_(30ms);
    // Without a move flag, press and release act wherever the cursor is, so move_abs() has to come
    // first.
    mouse.send_mouse_input(platform::MouseInput{0, 0, 0, platform::kMouseEventLeftDown, 0, 0});
    sleeper_(20ms);
    mouse.send_mouse_input(platform::MouseInput{0, 0, 0, platform::kMouseEventLeftUp, 0, 0});
    if (!keep_mouse && saved) mouse.set_cursor_pos(*saved);
}

}  // namespace kestrow::input
