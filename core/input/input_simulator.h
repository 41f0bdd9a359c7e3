#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/input/input_backend.h"
#include "core/input/input_method.h"
#include "core/window/target_binding.h"

namespace kestrow {

namespace input {
// The backend for a method; never fails (unknown text gives the PostMessage backend
// with a warning).
std::unique_ptr<InputBackend> create_backend(std::string_view method);
std::unique_ptr<InputBackend> create_backend(InputMethod method);
// A parsed method: an unknown name gives the PostMessage backend with a warning.
std::unique_ptr<InputBackend> create_backend(const ChosenInput& method);
}  // namespace input

// Every click goes through here. No mapping: callers pass points already mapped by
// ScreenCapturer::game_to_screen. Never raises.
class InputSimulator {
  public:
    // On its own, for a method: binds its backend once, here, to `target_hwnd` or else
    // to what the process-wide selection gives the backend (a window, or an adb device).
    explicit InputSimulator(std::string_view backend = "postmessage", WindowHandle target_hwnd = 0);
    explicit InputSimulator(input::InputMethod backend, WindowHandle target_hwnd = 0);
    explicit InputSimulator(input::ChosenInput backend, WindowHandle target_hwnd = 0);
    // Bound to the target that the caller's capture is bound to, and nothing else: no
    // selection is looked up. The SendInput backend, which needs no window, is given none.
    InputSimulator(std::string_view backend, const TargetBinding& target);
    // A method parsed where the run or the command started.
    InputSimulator(input::ChosenInput backend, const TargetBinding& target);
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

    // The method's name as configured (normalised), which the log lines show.
    const std::string& method() const { return method_.name; }
    input::InputBackend& backend() { return *backend_; }

  private:
    void log_method() const;

    input::ChosenInput method_;
    std::unique_ptr<input::InputBackend> backend_;
    bool keep_mouse_ = false;
    bool closed_ = false;
};

}  // namespace kestrow
