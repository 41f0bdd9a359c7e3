#pragma once

#include "core/platform/platform.h"

namespace kestrow::platform::win32 {

// Window queries through user32. Every call checks nothing beyond what the system checks:
// a dead handle makes the system call fail, which reads as the neutral result.
class Win32Windows : public Windows {
  public:
    std::vector<TopWindow> enum_top_windows() override;
    std::string window_title(WindowHandle hwnd) override;
    std::string window_class(WindowHandle hwnd) override;
    WindowHandle find_window(std::string_view title) override;
    bool is_window(WindowHandle hwnd) override;
    std::optional<Rect> window_rect(WindowHandle hwnd) override;
    std::optional<Size> client_size(WindowHandle hwnd) override;
    std::optional<Point> client_to_screen(WindowHandle hwnd, Point client) override;
    std::optional<Point> screen_to_client(WindowHandle hwnd, Point screen) override;
    WindowHandle child_window_from_point(WindowHandle parent, Point client, unsigned flags) override;
};

}  // namespace kestrow::platform::win32
