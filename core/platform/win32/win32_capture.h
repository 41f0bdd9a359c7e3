#pragma once

#include "core/platform/platform.h"

// Windows.Graphics.Capture needs C++/WinRT from the Windows SDK; without it continuous
// window capture reports itself unavailable and the capture factory falls back.
#if defined(__has_include)
#if __has_include(<winrt/Windows.Graphics.Capture.h>)
#define KESTROW_HAVE_WINRT_CAPTURE 1
#endif
#endif
#ifndef KESTROW_HAVE_WINRT_CAPTURE
#define KESTROW_HAVE_WINRT_CAPTURE 0
#endif

namespace kestrow::platform::win32 {

// Pictures on Windows: DXGI desktop duplication for the desktop grabber, PrintWindow into a
// memory bitmap for printing, and Windows.Graphics.Capture for continuous window capture
// where the Windows SDK's C++/WinRT headers were there at build time.
class Win32Capture : public Capture {
  public:
    std::unique_ptr<DesktopGrabber> create_desktop_grabber(std::string& error) override;
    bool print_window_available(std::string& error) override;
    std::optional<Image> print_window(WindowHandle hwnd, bool& printed) override;
    bool window_capture_available(std::string& error) override;
    std::unique_ptr<WindowCaptureSession> start_window_capture(const std::string& title, int monitor,
                                                               FrameArrived on_frame,
                                                               std::string& error) override;
};

// The duplication of the primary output, or null with the reason (defined in win32_dxgi.cpp).
std::unique_ptr<DesktopGrabber> create_dxgi_grabber(std::string& error);

// 32-bit B, G, R, X rows (`stride` bytes apart) to a packed BGR image.
Image bgrx_to_image(const unsigned char* pixels, int width, int height, long stride);

}  // namespace kestrow::platform::win32
