#include "core/window/window_binding.h"

#include <algorithm>

#include "core/log/log.h"
#include "core/window/target_selection.h"
#include "core/window/window_utils.h"

namespace kestrow {

WindowBinding::WindowBinding(WindowHandle hwnd)
    : WindowBinding(
          hwnd, [] { return enum_top_windows(); }, steady_seconds) {}

WindowBinding::WindowBinding(WindowHandle hwnd, Lister list, RetryThrottle::Now now)
    : hwnd_(hwnd),
      title_(get_window_title(hwnd)),
      class_(get_window_class(hwnd)),
      list_(std::move(list)),
      note_throttle_(kNoteSeconds, now),
      look_throttle_(kFirstRetrySeconds, now) {}

bool WindowBinding::live(WindowHandle hwnd) const {
    return is_window(hwnd) && is_candidate(hwnd, get_window_title(hwnd));
}

bool WindowBinding::is_candidate(WindowHandle hwnd, const std::string& title) const {
    const bool title_fits =
        title == title_ || (GameWindowProvider::matches(title_) && GameWindowProvider::matches(title));
    if (!title_fits) return false;
    // Where the OS layer tells a window's class, the game's window keeps its class.
    const std::string window_class = get_window_class(hwnd);
    return class_.empty() || window_class.empty() || window_class == class_;
}

void WindowBinding::note_windows(const Windows& windows) {
    known_.clear();
    for (const auto& window : windows)
        if (window.first != hwnd_) known_.insert(window);
}

bool WindowBinding::follow() {
    if (hwnd_ == 0) return false;
    if (!lost_) {
        if (live(hwnd_)) {
            if (note_throttle_.ready()) note_windows(list_());
            return true;
        }
        lost_ = true;
        // The first look goes at once: a game that only re-created its window is back now.
        look_throttle_.set_interval(kFirstRetrySeconds);
        look_throttle_.reset();
        failed_looks_ = 0;
        log_warning("游戏窗口已关闭: 句柄={}，将按标题重新查找", hwnd_);
    }
    // The lost handle naming a game window again: X handed the game's new window the
    // ids of the one that left (it was gone at the loss, so it is a new window).
    if (live(hwnd_)) {
        rebind(hwnd_, get_window_title(hwnd_));
        return true;
    }
    if (!look_throttle_.ready()) return false;
    const Windows windows = list_();
    // A noted window that has closed (or changed its title) is noted no more: a window
    // that takes its handle later is a new one.
    for (auto it = known_.begin(); it != known_.end();)
        it = std::find(windows.begin(), windows.end(), *it) == windows.end() ? known_.erase(it)
                                                                             : std::next(it);
    for (const auto& [hwnd, title] : windows) {
        if (known_.count({hwnd, title}) || !is_window(hwnd) || !is_candidate(hwnd, title)) continue;
        rebind(hwnd, title);
        return true;
    }
    // The look at the loss itself goes at once; the second a second later, then the
    // intervals double.
    if (failed_looks_++ > 0)
        look_throttle_.set_interval(std::min(look_throttle_.interval() * 2.0, kLastRetrySeconds));
    return false;
}

void WindowBinding::rebind(WindowHandle hwnd, const std::string& title) {
    const WindowHandle lost = hwnd_;
    hwnd_ = hwnd;
    title_ = title;
    if (const std::string window_class = get_window_class(hwnd); !window_class.empty()) class_ = window_class;
    lost_ = false;
    ++generation_;
    note_throttle_.reset();
    // The operator's choice named the lost window: it names the game's new one now.
    if (auto selected = get_selected();
        selected && selected->provider_key == "game" && selected->hwnd == lost)
        select_window(WindowTarget{hwnd_, title_, selected->provider_key, selected->provider_label, {}});
}

}  // namespace kestrow
