#pragma once

#include <mutex>

#include "core/platform/platform.h"
#include "core/platform/x11/xcb_handles.h"

namespace kestrow::platform::x11 {

// Window queries over one shared XCB connection. The handle of a window is its client
// window (the one carrying WM_STATE when a window manager frames it); geometry of the
// outer rectangle comes from the top-level frame.
class X11Windows : public Windows {
  public:
    X11Windows();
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

  private:
    // Where a minimised window's top-left corner is reported, as on Windows.
    static constexpr int kMinimisedOrigin = -32000;

    // The connection, opened on first use and again after it was lost; null when there is
    // no display.
    xcb_connection_t* connection();
    struct Client {
        xcb_window_t window = XCB_NONE;
        bool viewable = false;
    };
    std::vector<Client> top_level_clients(xcb_connection_t* c);
    xcb_window_t find_client(xcb_connection_t* c, xcb_window_t window, int depth);
    bool has_wm_state(xcb_connection_t* c, xcb_window_t window);
    xcb_window_t frame_of(xcb_connection_t* c, xcb_window_t window);
    bool viewable(xcb_connection_t* c, xcb_window_t window);
    bool minimised(xcb_connection_t* c, xcb_window_t window);
    std::optional<Rect> frame_rect(xcb_connection_t* c, xcb_window_t window);
    std::optional<Point> parking_offset(xcb_connection_t* c, xcb_window_t window);
    std::optional<Point> client_origin(xcb_connection_t* c, xcb_window_t window);
    std::string title_of(xcb_connection_t* c, xcb_window_t window);
    xcb_atom_t atom(xcb_connection_t* c, const char* name);

    std::mutex mutex_;
    SharedConnection connection_;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t wm_state_ = XCB_NONE;
    xcb_atom_t net_wm_name_ = XCB_NONE;
    xcb_atom_t utf8_string_ = XCB_NONE;
};

}  // namespace kestrow::platform::x11
