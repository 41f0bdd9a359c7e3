#pragma once

#include <mutex>

#include "core/platform/platform.h"
#include "core/platform/x11/xcb_handles.h"

namespace kestrow::platform::x11 {

// Mouse primitives on X11. Window messages become synthetic pointer events sent to the
// window (the pointer does not move; "send" waits for the server to have handled the
// request); the cursor is queried and warped; absolute input goes through XTest with
// the normalised coordinates mapped back to root pixels. The virtual desktop is the root.
class X11Mouse : public Mouse {
  public:
    bool post_message(WindowHandle hwnd, unsigned message, std::uintptr_t wparam,
                      std::intptr_t lparam) override;
    bool send_message(WindowHandle hwnd, unsigned message, std::uintptr_t wparam,
                      std::intptr_t lparam) override;
    std::optional<Point> cursor_pos() override;
    bool set_cursor_pos(Point screen) override;
    int system_metric(int index) override;
    bool send_mouse_input(const MouseInput& input) override;

  private:
    bool deliver(WindowHandle hwnd, unsigned message, std::uintptr_t wparam, std::intptr_t lparam, bool wait);
    std::mutex mutex_;
    SharedConnection connection_;
};

}  // namespace kestrow::platform::x11
