#pragma once

#include <mutex>
#include <set>

#include "core/platform/platform.h"
#include "core/platform/x11/x11_pixels.h"
#include "core/platform/x11/xcb_handles.h"

namespace kestrow::platform::x11 {

class X11Windows;

// Pictures from the X server. The desktop grabber reads the root window through MIT-SHM
// (plain GetImage where shared memory cannot be used). Printing a window names its
// Composite pixmap, so the picture is the window's own even where it is covered or off
// the screen; without Composite it reads the window from the screen, clipped to the screen.
// Continuous capture is an X11WindowCaptureSession. Pixels must be 24/32-bit
// little-endian BGRX; any other layout is refused with one error line saying why.
class X11Capture : public Capture {
  public:
    explicit X11Capture(X11Windows& windows) : windows_(windows) {}
    std::unique_ptr<DesktopGrabber> create_desktop_grabber(std::string& error) override;
    bool print_window_available(std::string& error) override;
    std::optional<Image> print_window(WindowHandle hwnd, bool& printed) override;
    bool window_capture_available(std::string& error) override;
    std::unique_ptr<WindowCaptureSession> start_window_capture(const std::string& title, int monitor,
                                                               FrameArrived on_frame,
                                                               std::string& error) override;

  private:
    // Callers hold mutex_. The connection, with what belonged to a lost one forgotten.
    xcb_connection_t* connection();
    bool composite_usable(xcb_connection_t* c);
    void redirect(xcb_connection_t* c, xcb_window_t frame);
    std::optional<Image> read_frame(xcb_connection_t* c, xcb_window_t frame, std::string& error);

    X11Windows& windows_;
    std::mutex mutex_;
    SharedConnection connection_;
    unsigned generation_ = 0;
    std::set<xcb_window_t> redirected_;
    ShmSegment shm_;
    std::vector<uint8_t> bgrx_;
};

}  // namespace kestrow::platform::x11
