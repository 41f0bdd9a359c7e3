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

// Every click goes through here. Built for a method, it binds its backend to the
// process-wide selection (window or adb device) once, in the constructor. No mapping:
// callers pass points already mapped by ScreenCapturer::game_to_screen. Never raises.
class InputSimulator {
  public:
    explicit InputSimulator(std::string_view backend = "postmessage", WindowHandle target_hwnd = 0);
    explicit InputSimulator(input::InputMethod backend, WindowHandle target_hwnd = 0);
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
    std::string method_;
    std::unique_ptr<input::InputBackend> backend_;
    bool keep_mouse_ = false;
    bool closed_ = false;
};

}  // namespace kestrow
