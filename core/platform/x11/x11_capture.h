#pragma once

#include <mutex>

#include "core/platform/platform.h"
#include "core/platform/x11/xcb_handles.h"

namespace kestrow::platform::x11 {

// Pictures from the X server with GetImage: the root window for the desktop grabber,
// the window's top-level frame for printing. Without Composite a covered part of a
// window reads as whatever covers it. Continuous window capture is not built for X11.
class X11Capture : public Capture {
  public:
    std::unique_ptr<DesktopGrabber> create_desktop_grabber(std::string& error) override;
    bool print_window_available(std::string& error) override;
    std::optional<Image> print_window(WindowHandle hwnd, bool& printed) override;
    bool window_capture_available(std::string& error) override;
    std::unique_ptr<WindowCaptureSession> start_window_capture(const std::string& title, int monitor,
                                                               FrameArrived on_frame,
                                                               std::string& error) override;

  private:
    std::mutex mutex_;
    SharedConnection connection_;
};

// The drawable's pixels as BGR, or nothing (error text in `error`). 24/32-bit TrueColor only.
std::optional<Image> read_drawable(xcb_connection_t* c, xcb_drawable_t drawable, int x, int y, int width,
                                   int height, std::string& error);

}  // namespace kestrow::platform::x11
