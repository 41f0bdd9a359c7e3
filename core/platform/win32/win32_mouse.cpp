/*
 * Passes mouse messages, cursor calls and synthetic input straight to user32 and turns its results
 * into bools and optionals. It keeps no state between calls.
 */
#include "core/platform/win32/win32_mouse.h"

#include "core/platform/win32/win32_util.h"

namespace kestrow::platform::win32 {

bool Win32Mouse::post_message(WindowHandle hwnd, unsigned message, std::uintptr_t wparam,
                              std::intptr_t lparam) {
    // PostMessageW with a null window would post to the calling thread's own queue and could still
    // report success.
    if (hwnd == 0) return false;
    return ::PostMessageW(to_hwnd(hwnd), message, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam)) !=
           0;
}

// A game that hangs must not hang the worker with it: the wait is bounded, and a window
// the system sees as hung is not waited for at all.
bool Win32Mouse::send_message(WindowHandle hwnd, unsigned message, std::uintptr_t wparam,
                              std::intptr_t lparam) {
    if (hwnd == 0) return false;
    // Receives the window's answer, which is dropped: the return value tells only whether the
    // message was processed in time.
    DWORD_PTR result = 0;
    return ::SendMessageTimeoutW(to_hwnd(hwnd), message, static_cast<WPARAM>(wparam),
                                 static_cast<LPARAM>(lparam), SMTO_NORMAL | SMTO_ABORTIFHUNG, kSendTimeoutMs,
                                 &result) != 0;
}

std::optional<Point> Win32Mouse::cursor_pos() {
    POINT point{};
    if (!::GetCursorPos(&point)) return std::nullopt;
    return Point{point.x, point.y};
}

bool Win32Mouse::set_cursor_pos(Point screen) {
    return ::SetCursorPos(screen.x, screen.y) != 0;
}

int Win32Mouse::system_metric(int index) {
    return ::GetSystemMetrics(index);
}

// The fields go to SendInput unchanged, so dx and dy are relative or absolute as `flags` says.
// SendInput returns the number of events inserted, so 1 means success.
bool Win32Mouse::send_mouse_input(const MouseInput& input) {
    INPUT record{};
    record.type = INPUT_MOUSE;
    record.mi.dx = input.dx;
    record.mi.dy = input.dy;
    record.mi.mouseData = input.mouse_data;
    record.mi.dwFlags = input.flags;
    record.mi.time = input.time;
    record.mi.dwExtraInfo = static_cast<ULONG_PTR>(input.extra_info);
    return ::SendInput(1, &record, sizeof(INPUT)) == 1;
}

}  // namespace kestrow::platform::win32
