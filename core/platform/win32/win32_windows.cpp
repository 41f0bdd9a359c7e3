#include "core/platform/win32/win32_windows.h"

#include "core/platform/win32/win32_util.h"

namespace kestrow::platform::win32 {

namespace {

std::wstring title_of(HWND hwnd) {
    const int length = ::GetWindowTextLengthW(hwnd);
    if (length <= 0) return {};
    // The size given to GetWindowTextW includes the terminator, so a 5-character title needs room
    // for 6. The resize then drops the terminator and whatever was not filled, as when the title
    // got shorter between the two calls.
    std::wstring title(static_cast<size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(hwnd, title.data(), length + 1);
    title.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return title;
}

// LPARAM carries the address of the local `visit`, which stays valid because EnumWindows returns
// only after its last callback. A visitor that returns false ends the walk.
template <typename Visit>
void for_each_top_window(Visit visit) {
    ::EnumWindows(
        [](HWND hwnd, LPARAM context) -> BOOL {
            return (*reinterpret_cast<Visit*>(context))(hwnd) ? TRUE : FALSE;
        },
        reinterpret_cast<LPARAM>(&visit));
}

}  // namespace

std::vector<TopWindow> Win32Windows::enum_top_windows() {
    std::vector<TopWindow> windows;
    for_each_top_window([&](HWND hwnd) {
        if (!::IsWindowVisible(hwnd)) return true;
        std::wstring title = title_of(hwnd);
        if (!title.empty()) windows.push_back({from_hwnd(hwnd), to_utf8(title)});
        return true;
    });
    return windows;
}

std::string Win32Windows::window_title(WindowHandle hwnd) {
    if (!::IsWindow(to_hwnd(hwnd))) return {};
    return to_utf8(title_of(to_hwnd(hwnd)));
}

std::string Win32Windows::window_class(WindowHandle hwnd) {
    if (!::IsWindow(to_hwnd(hwnd))) return {};
    // A class name is at most 256 characters.
    wchar_t name[257] = {};
    const int length = ::GetClassNameW(to_hwnd(hwnd), name, 257);
    if (length <= 0) return {};
    return to_utf8(std::wstring(name, static_cast<std::size_t>(length)));
}

// FindWindowW compares titles without regard to case; the exact title is wanted here.
WindowHandle Win32Windows::find_window(std::string_view title) {
    // An empty title would otherwise match the first untitled window. Hidden windows do take part
    // in this search, unlike in enum_top_windows.
    const std::wstring wanted = to_wide(title);
    if (wanted.empty()) return 0;
    HWND found = nullptr;
    for_each_top_window([&](HWND hwnd) {
        if (title_of(hwnd) != wanted) return true;
        found = hwnd;
        return false;
    });
    return from_hwnd(found);
}

bool Win32Windows::is_window(WindowHandle hwnd) {
    return hwnd != 0 && ::IsWindow(to_hwnd(hwnd));
}

std::optional<Rect> Win32Windows::window_rect(WindowHandle hwnd) {
    RECT rect{};
    if (hwnd == 0 || !::GetWindowRect(to_hwnd(hwnd), &rect)) return std::nullopt;
    return Rect{rect.left, rect.top, rect.right, rect.bottom};
}

std::optional<Size> Win32Windows::client_size(WindowHandle hwnd) {
    RECT rect{};
    if (hwnd == 0 || !::GetClientRect(to_hwnd(hwnd), &rect)) return std::nullopt;
    return Size{rect.right - rect.left, rect.bottom - rect.top};
}

std::optional<Point> Win32Windows::client_to_screen(WindowHandle hwnd, Point client) {
    POINT point{client.x, client.y};
    if (hwnd == 0 || !::ClientToScreen(to_hwnd(hwnd), &point)) return std::nullopt;
    return Point{point.x, point.y};
}

std::optional<Point> Win32Windows::screen_to_client(WindowHandle hwnd, Point screen) {
    POINT point{screen.x, screen.y};
    if (hwnd == 0 || !::ScreenToClient(to_hwnd(hwnd), &point)) return std::nullopt;
    return Point{point.x, point.y};
}

// A point inside the parent but over no child gives the parent itself; a point outside it gives 0.
WindowHandle Win32Windows::child_window_from_point(WindowHandle parent, Point client, unsigned flags) {
    if (parent == 0) return 0;
    return from_hwnd(::ChildWindowFromPointEx(to_hwnd(parent), POINT{client.x, client.y}, flags));
}

}  // namespace kestrow::platform::win32
