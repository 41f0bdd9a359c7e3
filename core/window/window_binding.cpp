#include "core/window/window_binding.h"

#include "core/log/log.h"
#include "core/window/target_selection.h"
#include "core/window/window_utils.h"

namespace kestrow {

WindowBinding::WindowBinding(WindowHandle hwnd, std::string capture_method)
    : WindowBinding(
          hwnd, std::move(capture_method), [] { return resolve_hwnd(); }, RetryThrottle(kRetrySeconds)) {}

WindowBinding::WindowBinding(WindowHandle hwnd, std::string capture_method, Resolver resolve,
                             RetryThrottle throttle)
    : hwnd_(hwnd),
      capture_method_(std::move(capture_method)),
      resolve_(std::move(resolve)),
      throttle_(std::move(throttle)) {}

bool WindowBinding::follow() {
    if (hwnd_ == 0) return false;
    if (is_window(hwnd_)) {
        // The same handle may name the reopened window (X hands a new client the ids of
        // one that left); it is a new window all the same.
        if (lost_) rebind(hwnd_);
        return true;
    }
    if (!lost_) {
        lost_ = true;
        // The first look goes at once: a game that only re-created its window is back now.
        throttle_.reset();
        log_warning("游戏窗口已关闭: 句柄={}，将按标题重新查找", hwnd_);
    }
    if (!throttle_.ready()) return false;
    const WindowHandle found = resolve_();
    if (found == 0 || !is_window(found)) return false;
    rebind(found);
    return true;
}

void WindowBinding::rebind(WindowHandle hwnd) {
    hwnd_ = hwnd;
    lost_ = false;
    ++generation_;
    log_info("重新锁定游戏窗口: 句柄={} 捕获方式={}", hwnd_, capture_method_);
}

}  // namespace kestrow
