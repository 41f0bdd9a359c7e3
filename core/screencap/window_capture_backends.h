#pragma once

#include <memory>
#include <mutex>

#include "core/screencap/screencap_backend.h"

// The desktop and window backends, over the OS layer's capture primitives.
namespace kestrow::screencap {

// The whole desktop, which the facade crops by the window rectangle.
class DXGIBackend : public ScreencapBackend {
  public:
    DXGIBackend();
    ~DXGIBackend() override;
    std::string name() const override { return "dxgi"; }
    std::optional<Frame> grab() override;
    void close() override;

  private:
    void create_grabber();
    std::unique_ptr<platform::DesktopGrabber> grabber_;
};

// The window's own rendering, delivered continuously on the capture session's thread.
// The capture library finds its window by title; when another window carries the
// bound window's title and comes first, the title would name that other window, so the
// bound window is printed by its handle instead: capture must never watch one window
// while the clicks go to another. Built only where the OS layer has continuous window
// capture (the factory asks it first).
class FramePoolBackend : public ScreencapBackend {
  public:
    ~FramePoolBackend() override;
    std::string name() const override { return "framepool"; }
    bool returns_window_only() const override { return true; }
    void set_window(WindowHandle hwnd) override;
    std::optional<Frame> grab() override;
    void close() override;

  private:
    bool start();
    std::string title_;
    bool by_handle_ = false;
    std::unique_ptr<platform::WindowCaptureSession> session_;
    bool started_ = false;
    std::mutex latest_mutex_;
    std::optional<Frame> latest_;
};

// The window drawn into an off-screen picture at its full window size. Built only where
// the OS layer can print windows (the factory asks it first).
class PrintWindowBackend : public ScreencapBackend {
  public:
    std::string name() const override { return "printwindow"; }
    bool returns_window_only() const override { return true; }
    std::optional<Frame> grab() override;
};

// BGR bytes of the OS layer to a Frame (a copy).
Frame frame_from_image(const Image& image);

// The whole window (frame included) printed by its handle, or nothing.
std::optional<Frame> print_window_frame(WindowHandle hwnd);

}  // namespace kestrow::screencap
