#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/screencap/capture_method.h"
#include "core/screencap/screencap_backend.h"
#include "core/window/target_binding.h"

namespace kestrow {

namespace screencap {
// The backend for a method; never fails ("framepool"/"printwindow" fall back to the
// desktop backend with an error line, anything unknown is the desktop backend).
std::unique_ptr<ScreencapBackend> create_backend(std::string_view method);
std::unique_ptr<ScreencapBackend> create_backend(CaptureMethod method);
}  // namespace screencap

// Frames of the game area, from a window, the desktop or an adb device, and the way
// back from a frame point to screen coordinates or device pixels. Used by one thread at
// a time. Never raises: a failed capture is a black 1920x1080 frame.
class ScreenCapturer {
  public:
    static constexpr int BASE_W = 1920;
    static constexpr int BASE_H = 1080;

    explicit ScreenCapturer(std::string_view method = "framepool");
    explicit ScreenCapturer(screencap::CaptureMethod method);
    // A method parsed where the run or the grab started.
    explicit ScreenCapturer(screencap::ChosenCapture method);
    // For tests and tools: a facade over a given backend, named `method`.
    ScreenCapturer(std::string_view method, std::unique_ptr<screencap::ScreencapBackend> backend);
    ~ScreenCapturer();
    ScreenCapturer(const ScreenCapturer&) = delete;
    ScreenCapturer& operator=(const ScreenCapturer&) = delete;

    void set_window(WindowHandle hwnd);
    // Only for a device backend; otherwise does nothing.
    void set_device(const std::string& serial);
    // The binding's target as it is now: its device through set_device, else its window
    // through set_window; nothing when it has no target.
    void bind(const TargetBinding& target);

    // The backend's raw picture, or the blank frame.
    Frame capture();
    // The game-area frame: 1920x1080 on the device and desktop paths, the client area at
    // its own size on the window-only path. Always a frame.
    Frame capture_game_area();
    // A point of the last frame to screen coordinates (window paths) or device pixels.
    Point game_to_screen(int gx, int gy) const;
    // (width, height) of the last frame handed out; (1920, 1080) at start.
    Size get_resolution() const { return last_resolution_; }
    void close();

    // The method's name as configured (normalised), which the log lines show.
    const std::string& method() const { return method_.name; }
    screencap::ScreencapBackend& backend() { return *backend_; }
    const screencap::ScreencapBackend& backend() const { return *backend_; }
    WindowHandle window() const { return hwnd_; }

    static Frame blank_frame();

    // The client block of a window picture (title bar and borders cut), no scaling.
    static Frame crop_client(const Frame& frame, std::optional<Size> client_size);

  private:
    struct Geometry {
        std::optional<Rect> window_rect;
        std::optional<Size> client_size;
        std::optional<Rect> client_rect;
    };
    // Asked afresh on every call; never cached, so moves and resizes are followed.
    Geometry query_geometry() const;
    void log_choice();

    screencap::ChosenCapture method_;
    std::unique_ptr<screencap::ScreencapBackend> backend_;
    Size last_resolution_{BASE_W, BASE_H};
    WindowHandle hwnd_ = 0;
    bool closed_ = false;
};

}  // namespace kestrow
