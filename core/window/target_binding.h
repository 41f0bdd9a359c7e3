#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/platform.h"
#include "core/window/window_binding.h"
#include "core/window/window_target.h"

// The one target that capture and clicks are bound to, decided once for both sides:
// an adb device is captured and clicked through adb; otherwise the chosen game window,
// which is followed by its title when the game re-creates it (WindowBinding). The
// capture side and the input side are bound from the same binding, so they can never
// act on two targets. Nothing else decides "device or window", nor which methods a
// device needs.
namespace kestrow {

class TargetBinding {
  public:
    enum class Kind { NONE, DEVICE, WINDOW };
    using DeviceLookup = std::function<std::optional<std::string>()>;
    using WindowLookup = std::function<WindowHandle()>;

    // Bound to nothing: captures are blank and clicks are dropped, each side saying so.
    TargetBinding() = default;
    static TargetBinding device(std::string serial);
    // `capture_method` only names the capture in the log line of a rebinding.
    static TargetBinding window(WindowHandle hwnd, std::string capture_method);
    static TargetBinding window(WindowBinding binding);

    // The process-wide selection, bound as every run binds it: the selected adb device;
    // else the window that resolve_hwnd gives (which may adopt the first candidate);
    // else nothing. A window lost later is looked for again by its title (WindowBinding).
    static TargetBinding of_selection(const std::string& capture_method);
    // The same choice over other look-ups (the worker's ports); the window is looked up
    // only when no device is selected.
    static TargetBinding of_selection(const std::string& capture_method, const DeviceLookup& selected_device,
                                      const WindowLookup& find_window);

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

    // True when a target of the Run page's list is an adb device.
    static bool is_device_target(const std::optional<WindowTarget>& target);

    // The method one side (capture or input) must switch to for a target, or nothing
    // when the `configured` one fits it. A device is captured and clicked through adb,
    // so anything else gives way to "adb". A window cannot use adb: "adb" gives way to the
    // method `remembered` from before a device was chosen, `fallback` when none was; any
    // other method, or none, fits a window.
    static std::optional<std::string> switched_method(bool device,
                                                      const std::optional<std::string>& configured,
                                                      const std::optional<std::string>& remembered,
                                                      std::string_view fallback);
    // The method one side uses on a target: the switched one, else the configured one.
    static std::string method_for(bool device, const std::string& configured,
                                  const std::optional<std::string>& remembered, std::string_view fallback);

  private:
    Kind kind_ = Kind::NONE;
    std::string serial_;
    std::optional<WindowBinding> window_;
};

}  // namespace kestrow
