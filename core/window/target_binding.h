#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/platform/platform.h"
#include "core/window/window_binding.h"
#include "core/window/window_target.h"

// The one target that capture and clicks are bound to, decided once for both sides:
// an adb device is captured and clicked through adb; otherwise the chosen game window,
// which is followed by its title when the game re-creates it (WindowBinding). The
// target's controller (core/control) binds its capture and its input from the same
// binding, so they can never act on two targets. Nothing else decides "device or
// window"; which methods each needs is decided in core/control/target_methods.h.
namespace kestrow {

class TargetBinding {
  public:
    enum class Kind { NONE, DEVICE, WINDOW };
    using DeviceLookup = std::function<std::optional<std::string>()>;
    using WindowLookup = std::function<WindowHandle()>;

    // Bound to nothing: captures are blank and clicks are dropped, each side saying so.
    TargetBinding() = default;
    static TargetBinding device(std::string serial);
    static TargetBinding window(WindowHandle hwnd);
    static TargetBinding window(WindowBinding binding);

    // The process-wide selection, bound as every run binds it: the selected adb device;
    // else the window that resolve_hwnd gives (which may adopt the first candidate);
    // else nothing. A window lost later is looked for again by its title (WindowBinding).
    static TargetBinding of_selection();
    // The same choice over other look-ups (the worker's ports); the window is looked up
    // only when no device is selected.
    static TargetBinding of_selection(const DeviceLookup& selected_device, const WindowLookup& find_window);

    Kind kind() const { return kind_; }
    bool is_device() const { return kind_ == Kind::DEVICE; }
    bool is_window() const { return kind_ == Kind::WINDOW; }
    // The device's serial; empty unless a device is bound.
    const std::string& serial() const { return serial_; }
    // The window to capture and click now; 0 unless a window is bound.
    WindowHandle hwnd() const { return window_ ? window_->hwnd() : 0; }
    // Counts the window's rebindings (WindowBinding::generation); 0 for a device.
    unsigned generation() const { return window_ ? window_->generation() : 0; }
    // Keeps a bound window live (WindowBinding::follow). A device is always "live" here:
    // its screenshots say when it is gone.
    bool follow();
    // Whether the bound window was gone at the last follow (never for a device).
    bool lost() const { return window_ && window_->lost(); }

  private:
    Kind kind_ = Kind::NONE;
    std::string serial_;
    std::optional<WindowBinding> window_;
};

}  // namespace kestrow
