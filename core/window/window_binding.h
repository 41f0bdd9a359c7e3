#pragma once

#include <functional>
#include <string>

#include "core/platform/platform.h"
#include "core/window/retry_throttle.h"

// The one game window that a run's capture and clicks share. A window handle dies
// with the game's window: when the game is restarted, the binding finds the window
// again by its title (resolve_hwnd) and both sides move to the new handle, read from
// here, before their next capture or click.
namespace kestrow {

class WindowBinding {
  public:
    // How often a lost window is looked for: a discovery also sweeps the emulator
    // ports, which takes a good part of a second.
    static constexpr double kRetrySeconds = 1.0;
    using Resolver = std::function<WindowHandle()>;

    // `capture_method` only names the capture in the log line of a rebinding.
    WindowBinding(WindowHandle hwnd, std::string capture_method);
    WindowBinding(WindowHandle hwnd, std::string capture_method, Resolver resolve, RetryThrottle throttle);

    // The handle to capture and click now (0: no window was bound).
    WindowHandle hwnd() const { return hwnd_; }
    // Counts the bindings: a side whose count differs binds hwnd() afresh. A handle alone
    // does not tell, because the system may hand the closed window's handle to the new one.
    unsigned generation() const { return generation_; }

    // Keeps the binding on a live window. When the bound window is gone, says so once
    // and looks for it again by its title, at most once per kRetrySeconds; a window
    // found becomes the bound one. True when the bound window is live afterwards.
    bool follow();

  private:
    void rebind(WindowHandle hwnd);

    WindowHandle hwnd_;
    std::string capture_method_;
    Resolver resolve_;
    RetryThrottle throttle_;
    bool lost_ = false;
    unsigned generation_ = 0;
};

}  // namespace kestrow
