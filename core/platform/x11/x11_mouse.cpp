/*
 * Drives the mouse on an X server in two ways: by sending made-up events straight to one window,
 * which leaves the real pointer where it is, and by warping the pointer or faking device input
 * through XTEST. Messages, flags and metric indexes arrive in Win32 form and are translated here.
 * Each public method holds the mutex for its whole run, directly or through `deliver`, fetches the
 * shared connection anew and returns its failure value when there is none.
 */
#include "core/platform/x11/x11_mouse.h"

#include <cmath>
#include <cstring>

#include <xcb/xtest.h>

namespace kestrow::platform::x11 {

namespace {

// Round trip: returns once the server has processed everything sent before.
void sync(xcb_connection_t* c) {
    // The focus itself is of no interest. The server handles one connection's requests in order,
    // so this answer proves that the earlier ones have run, and waiting for it also flushes them
    // out.
    Reply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

std::optional<Size> root_size(xcb_connection_t* c, xcb_window_t root) {
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr));
    if (!geometry) return std::nullopt;
    return Size{geometry->width, geometry->height};
}

}  // namespace

bool X11Mouse::deliver(WindowHandle hwnd, unsigned message, std::uintptr_t wparam, std::intptr_t lparam,
                       bool wait) {
    std::lock_guard lock(mutex_);
    xcb_connection_t* c = connection_.get();
    if (!c || hwnd == 0) return false;
    const auto window = static_cast<xcb_window_t>(hwnd);
    // lParam carries the client point as two signed 16-bit halves.
    const auto x = static_cast<int16_t>(static_cast<uint16_t>(lparam & 0xFFFF));
    // The cast through int16_t restores the sign: lparam 0xFFFB000A gives x = 10 and y = -5, where
    // the plain mask would leave y at 65531.
    const auto y = static_cast<int16_t>(static_cast<uint16_t>((lparam >> 16) & 0xFFFF));
    // The server does not fill in coordinates of a sent event, so the root position must be worked
    // out here. A window that no longer exists gives no reply and ends the call.
    Reply<xcb_translate_coordinates_reply_t> at_root(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, connection_.root(), x, y), nullptr));
    if (!at_root) return false;

    xcb_button_press_event_t event;  // same layout as release and motion events
    // The event goes out as raw bytes, so fields not set below must be zero. That includes
    // `state`: a button press reports the buttons held before it, here none.
    std::memset(&event, 0, sizeof(event));
    uint32_t mask = 0;
    switch (message) {
        case kWmMouseMove:
            event.response_type = XCB_MOTION_NOTIFY;
            event.detail = XCB_MOTION_NORMAL;
            mask = XCB_EVENT_MASK_POINTER_MOTION;
            break;
        case kWmLButtonDown:
            event.response_type = XCB_BUTTON_PRESS;
            event.detail = 1;
            mask = XCB_EVENT_MASK_BUTTON_PRESS;
            break;
        case kWmLButtonUp:
            event.response_type = XCB_BUTTON_RELEASE;
            event.detail = 1;
            event.state = XCB_BUTTON_MASK_1;  // the state before the release: button 1 held
            mask = XCB_EVENT_MASK_BUTTON_RELEASE;
            break;
        default:
            return false;
    }
    // For moves, a drag is told from a plain hover by wparam alone; button messages ignore wparam.
    if (message == kWmMouseMove && (wparam & kMkLButton)) event.state = XCB_BUTTON_MASK_1;
    event.time = XCB_CURRENT_TIME;
    event.root = connection_.root();
    event.event = window;
    event.child = XCB_NONE;
    event.root_x = at_root->dst_x;
    event.root_y = at_root->dst_y;
    event.event_x = x;
    event.event_y = y;
    event.same_screen = 1;
    // With propagation off, only clients that selected this kind of event on this very window
    // receive it. If there are none, the server drops it without an error.
    xcb_void_cookie_t cookie =
        xcb_send_event_checked(c, 0, window, mask, reinterpret_cast<const char*>(&event));
    if (!wait) {
        // Drops a later error for this request, which nobody would collect. The flush is needed
        // because no reply is awaited that would push the request out, and true here means only
        // that it was queued.
        xcb_discard_reply(c, cookie.sequence);
        xcb_flush(c);
        return true;
    }
    Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
    if (error) return false;
    sync(c);
    return true;
}

bool X11Mouse::post_message(WindowHandle hwnd, unsigned message, std::uintptr_t wparam,
                            std::intptr_t lparam) {
    return deliver(hwnd, message, wparam, lparam, false);
}

// Waits until the X server has accepted the event, not until the receiving program has handled it.
bool X11Mouse::send_message(WindowHandle hwnd, unsigned message, std::uintptr_t wparam,
                            std::intptr_t lparam) {
    return deliver(hwnd, message, wparam, lparam, true);
}

std::optional<Point> X11Mouse::cursor_pos() {
    std::lock_guard lock(mutex_);
    xcb_connection_t* c = connection_.get();
    if (!c) return std::nullopt;
    Reply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, connection_.root()), nullptr));
    if (!pointer) return std::nullopt;
    return Point{pointer->root_x, pointer->root_y};
}

bool X11Mouse::set_cursor_pos(Point screen) {
    std::lock_guard lock(mutex_);
    xcb_connection_t* c = connection_.get();
    if (!c) return false;
    // No source window makes the warp unconditional, and the root as destination makes the
    // coordinates absolute.
    xcb_warp_pointer(c, XCB_NONE, connection_.root(), 0, 0, 0, 0, static_cast<int16_t>(screen.x),
                     static_cast<int16_t>(screen.y));
    sync(c);
    return true;
}

int X11Mouse::system_metric(int index) {
    std::lock_guard lock(mutex_);
    xcb_connection_t* c = connection_.get();
    if (!c) return 0;
    const auto size = root_size(c, connection_.root());
    if (!size) return 0;
    switch (index) {
        case kSmCxScreen:
        case kSmCxVirtualScreen:
            return size->width;
        case kSmCyScreen:
        case kSmCyVirtualScreen:
            return size->height;
        default:
            return 0;  // the root starts at (0, 0)
    }
}

bool X11Mouse::send_mouse_input(const MouseInput& input) {
    std::lock_guard lock(mutex_);
    xcb_connection_t* c = connection_.get();
    if (!c) return false;
    // xcb shuts down the whole connection when a request uses an extension the server lacks, so
    // this test must come before the first XTEST call.
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
    if (!xtest || !xtest->present) return false;
    const xcb_window_t root = connection_.root();
    if (input.flags & kMouseEventMove) {
        const auto size = root_size(c, root);
        if (!size) return false;
        int x = input.dx;
        int y = input.dy;
        if (input.flags & kMouseEventAbsolute) {
            // Back from 0..65535 to root pixels, the inverse of the scaling the caller did.
            x = static_cast<int>(std::lround(input.dx * (std::max(size->width, 2) - 1) / 65535.0));
            // On a root 1080 pixels high, 65535 gives 1079, the last row, and 32768 gives 539.5,
            // rounded to 540.
            y = static_cast<int>(std::lround(input.dy * (std::max(size->height, 2) - 1) / 65535.0));
            xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, static_cast<int16_t>(x),
                                static_cast<int16_t>(y), 0);
        } else {
            // Detail 1 marks the motion as relative, so dx and dy are used unscaled as pixel
            // offsets from the current position.
            xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_NONE, static_cast<int16_t>(x),
                                static_cast<int16_t>(y), 0);
        }
    }
    // Buttons follow the motion so that a combined move and click lands at the new place. The zero
    // coordinates do not move the pointer, as XTEST reads them only for motion.
    if (input.flags & kMouseEventLeftDown)
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    if (input.flags & kMouseEventLeftUp)
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    sync(c);
    return true;
}

}  // namespace kestrow::platform::x11
