#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "core/platform/platform.h"
#include "core/platform/x11/xcb_handles.h"

namespace kestrow::platform::x11 {

// The execution state on X11: while the system or the display is required, an X
// connection of our own holds a ScreenSaver suspend (released by the server if we die),
// and the desktop's screen-saver service holds an inhibit cookie when a session bus exists.
class X11Power : public Power {
  public:
    X11Power();
    ~X11Power() override;
    bool execution_state_available() override { return true; }
    std::uint32_t set_thread_execution_state(std::uint32_t flags) override;

  private:
    bool take();
    void release();

    std::mutex mutex_;
    std::uint32_t state_ = kEsContinuous;
    Connection suspend_connection_;
    std::uint32_t inhibit_cookie_ = 0;
    bool inhibited_ = false;
};

}  // namespace kestrow::platform::x11
