#pragma once

#include "core/platform/platform.h"

namespace kestrow::platform::win32 {

// Mouse messages, the cursor and system mouse input through user32.
class Win32Mouse : public Mouse {
  public:
    bool post_message(WindowHandle hwnd, unsigned message, std::uintptr_t wparam,
                      std::intptr_t lparam) override;
    bool send_message(WindowHandle hwnd, unsigned message, std::uintptr_t wparam,
                      std::intptr_t lparam) override;
    std::optional<Point> cursor_pos() override;
    bool set_cursor_pos(Point screen) override;
    int system_metric(int index) override;
    bool send_mouse_input(const MouseInput& input) override;

    // How long send_message waits for a window that does not answer.
    static constexpr unsigned kSendTimeoutMs = 5000;
};

}  // namespace kestrow::platform::win32
