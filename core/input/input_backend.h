#pragma once

#include <string>

#include "core/platform/platform.h"

namespace kestrow::input {

// What every input backend offers: one left click at a point. Window backends take
// screen coordinates, the adb backend device pixels. screen_w/screen_h travel along but
// no backend reads them.
class InputBackend {
  public:
    virtual ~InputBackend() = default;
    virtual std::string name() const { return "base"; }
    // True: clicks need a window given by `set_window`.
    virtual bool needs_window() const { return false; }
    virtual void set_window(WindowHandle hwnd) { hwnd_ = hwnd; }
    virtual void click(int x, int y, int screen_w = 1920, int screen_h = 1080) = 0;
    virtual void close() {}

    WindowHandle hwnd() const { return hwnd_; }
    // True: a backend that moves the real cursor leaves it at the click point.
    bool keep_mouse = false;

  protected:
    WindowHandle hwnd_ = 0;
};

// A backend that clicks on an adb device.
class DeviceInput {
  public:
    virtual ~DeviceInput() = default;
    virtual void set_device(const std::string& serial) = 0;
};

}  // namespace kestrow::input
