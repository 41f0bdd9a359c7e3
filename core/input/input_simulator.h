#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/input/input_backend.h"
#include "core/input/input_method.h"

namespace kestrow {

namespace input {
// The backend for a method; never fails (unknown text gives the PostMessage backend
// with a warning).
std::unique_ptr<InputBackend> create_backend(std::string_view method);
std::unique_ptr<InputBackend> create_backend(InputMethod method);
}  // namespace input

// A target already chosen by the caller: the window handle for a window backend, the
// serial for the adb backend.
struct InputTarget {
    WindowHandle hwnd = 0;
    std::string serial;
};

// Every click goes through here. Built for a method, it binds its backend to the
// process-wide selection (window or adb device) once, in the constructor. No mapping:
// callers pass points already mapped by ScreenCapturer::game_to_screen. Never raises.
class InputSimulator {
  public:
    explicit InputSimulator(std::string_view backend = "postmessage", WindowHandle target_hwnd = 0);
    explicit InputSimulator(input::InputMethod backend, WindowHandle target_hwnd = 0);
    // Bound to `target` and nothing else: no selection is looked up, so the clicks go to
    // the very window or device that the caller's capture is bound to. The SendInput
    // backend, which needs no window, is given none.
    InputSimulator(std::string_view backend, const InputTarget& target);
    ~InputSimulator();
    InputSimulator(const InputSimulator&) = delete;
    InputSimulator& operator=(const InputSimulator&) = delete;

    bool keep_mouse() const { return keep_mouse_; }
    void set_keep_mouse(bool keep);

    void set_window(WindowHandle hwnd);
    // Only for a device backend; otherwise does nothing.
    void set_device(const std::string& serial);
    void click_at(int x, int y, int screen_w = 1920, int screen_h = 1080);
    void close();

    const std::string& method() const { return method_; }
    input::InputBackend& backend() { return *backend_; }

  private:
    void log_method() const;

    std::string method_;
    std::unique_ptr<input::InputBackend> backend_;
    bool keep_mouse_ = false;
    bool closed_ = false;
};

}  // namespace kestrow
