#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/platform/platform.h"

namespace kestrow::platform::x11 {

class X11Windows;

// Continuous capture of one window (found by its title) or of the whole screen, on a
// thread with its own X connection. The window is redirected with Composite, so its
// picture is its own even where other windows cover it or the screen cuts it off; XDamage
// tells the thread when the window has drawn, and each change becomes one frame. The whole
// screen has no damage of its own to follow and is read at a steady rate instead.
//
// Reading a picture costs a copy in the X server and one here, for every redraw of an
// animated window, while a turn needs one frame a second or so. So once a receiver asks
// for frames (`refresh`), the session reads only when asked: damage merely marks the
// picture out of date (and, not subtracted, raises no further events), and `refresh`
// reads it when it is, before returning. Until the first `refresh` every change is
// delivered as it comes.
//
// A lost connection, a window that disappears or one that is unmapped do not end the
// session: the thread opens a new connection, finds the window by its title again and goes
// on; frames simply stop until then.
class X11WindowCaptureSession : public WindowCaptureSession {
  public:
    X11WindowCaptureSession(X11Windows& windows, std::string title, FrameArrived on_frame);
    ~X11WindowCaptureSession() override;
    void stop() override;
    void refresh() override;

  private:
    void run();
    void wake();
    // The newest request not answered yet, 0 when there is none.
    std::uint64_t pending_request();
    void answer(std::uint64_t request);

    X11Windows& windows_;
    std::string title_;
    FrameArrived on_frame_;
    int wake_fd_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> on_demand_{false};
    std::mutex requests_mutex_;
    std::condition_variable answered_;
    std::uint64_t requested_ = 0;       // requests_mutex_
    std::uint64_t answered_up_to_ = 0;  // requests_mutex_
    bool finished_ = false;             // requests_mutex_: the thread has ended
    std::thread thread_;
};

}  // namespace kestrow::platform::x11
