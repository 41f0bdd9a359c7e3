#pragma once

#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "core/platform/platform.h"

namespace kestrow {

// A BGR picture, 8 bits and 3 channels per pixel.
using Frame = cv::Mat;

namespace screencap {

// What every capture backend offers. `grab` returns nothing when no picture could be
// taken; backends catch and log their own failures.
class ScreencapBackend {
  public:
    virtual ~ScreencapBackend() = default;
    virtual std::string name() const { return "base"; }
    // True: `grab` returns the bound window itself, title bar and borders included.
    virtual bool returns_window_only() const { return false; }
    // True: `grab` returns a device screenshot; no window geometry applies.
    virtual bool is_device() const { return false; }
    virtual void set_window(WindowHandle hwnd) { hwnd_ = hwnd; }
    virtual std::optional<Frame> grab() = 0;
    virtual void close() {}

    WindowHandle hwnd() const { return hwnd_; }

  protected:
    WindowHandle hwnd_ = 0;
};

// A backend that captures an adb device.
class DeviceBackend {
  public:
    virtual ~DeviceBackend() = default;
    virtual void set_device(const std::string& serial) = 0;
    // (width, height) of the last screenshot returned; nothing before the first.
    virtual std::optional<Size> device_size() const = 0;
};

}  // namespace screencap
}  // namespace kestrow
