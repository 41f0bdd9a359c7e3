#pragma once

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/platform.h"
#include "core/window/retry_throttle.h"

// The one game window that a run's capture and clicks share. A window handle dies
// with the game's window: when the game is restarted, the binding finds its new window
// and both sides move to the new handle, read from here, before their next capture or
// click.
//
// Only the game is ever bound again. The handle alone proves nothing: X hands a new
// client the ids of one that left, so the closed game's handle may name another
// program's window a moment later. A bound window counts as live only while its
// title is still the game's; once it is lost, a window is bound again only when its
// title is the lost window's (or another of the game's titles, for a lost game window),
// its class the lost window's where the OS layer tells classes, and it appeared after the
// loss: the windows that were open while the game still was
// (a second game client among them) are never taken over.
namespace kestrow {

class WindowBinding {
  public:
    // A lost window is looked for after 1 s, then at doubling intervals up to 10 s.
    // Each look lists the top-level windows and nothing else: no adb, no port probes.
    static constexpr double kFirstRetrySeconds = 1.0;
    static constexpr double kLastRetrySeconds = 10.0;
    // How often the windows open beside the live game are noted.
    static constexpr double kNoteSeconds = 2.0;
    using Windows = std::vector<std::pair<WindowHandle, std::string>>;
    using Lister = std::function<Windows()>;

    explicit WindowBinding(WindowHandle hwnd);
    // `list` gives the visible titled top-level windows; `now` the time for the looks.
    WindowBinding(WindowHandle hwnd, Lister list, RetryThrottle::Now now);

    // The handle to capture and click now (0: no window was bound).
    WindowHandle hwnd() const { return hwnd_; }
    // Counts the bindings: a side whose count differs binds hwnd() afresh (and the
    // controller says which window it now drives). A handle alone does not tell, because
    // the system may hand the closed window's handle to the new one.
    unsigned generation() const { return generation_; }
    // Whether the bound window was found gone at the last follow and not found again.
    bool lost() const { return lost_; }

    // Keeps the binding on a live game window. When the bound window is gone (or its
    // handle now names a window of another title), says so once and looks for the game
    // again, at the intervals above; a new game window found becomes the bound one.
    // True when the bound window is live afterwards.
    bool follow();

  private:
    bool live(WindowHandle hwnd) const;
    // Whether a window of this title (and class) may be the game's.
    bool is_candidate(WindowHandle hwnd, const std::string& title) const;
    void note_windows(const Windows& windows);
    void rebind(WindowHandle hwnd, const std::string& title);

    WindowHandle hwnd_;
    std::string title_;  // the bound window's title when it was bound
    std::string class_;  // its class, empty where the OS layer cannot tell
    Lister list_;
    RetryThrottle note_throttle_;
    RetryThrottle look_throttle_;
    // The windows open beside the game, noted while it was live: never taken for it.
    std::set<std::pair<WindowHandle, std::string>> known_;
    bool lost_ = false;
    int failed_looks_ = 0;  // since the loss
    unsigned generation_ = 0;
};

}  // namespace kestrow
