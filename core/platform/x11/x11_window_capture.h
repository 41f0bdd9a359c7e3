#pragma once

#include <atomic>
#include <memory>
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
// A lost connection, a window that disappears or one that is unmapped do not end the
// session: the thread opens a new connection, finds the window by its title again and goes
// on; frames simply stop until then.
class X11WindowCaptureSession : public WindowCaptureSession {
  public:
    X11WindowCaptureSession(X11Windows& windows, std::string title, FrameArrived on_frame);
    ~X11WindowCaptureSession() override;
    void stop() override;

  private:
    void run();

    X11Windows& windows_;
    std::string title_;
    FrameArrived on_frame_;
    int wake_fd_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace kestrow::platform::x11
