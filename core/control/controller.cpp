#include "core/control/controller.h"

#include "core/input/input_simulator.h"
#include "core/log/log.h"
#include "core/screencap/adb_screencap_backend.h"
#include "core/screencap/screen_capturer.h"
#include "core/window/window_utils.h"

namespace kestrow {

namespace {

// What both kinds share: the capture facade, whose last frame the mapping and the
// clicks' size refer to, and the input facade, bound to the same target.
class FacadeController : public Controller {
  public:
    FacadeController(screencap::ChosenCapture capture, std::optional<input::ChosenInput> input,
                     bool keep_mouse, TargetBinding target)
        : capturer_(std::move(capture)), target_(std::move(target)) {
        capturer_.bind(target_);
        if (input) attach_input(std::move(*input), keep_mouse);
    }
    ~FacadeController() override {
        if (input_) input_->close();
        capturer_.close();
    }

    void attach_input(input::ChosenInput input, bool keep_mouse) override {
        if (input_) input_->close();
        input_ = std::make_unique<InputSimulator>(std::move(input), target_);
        input_->set_keep_mouse(keep_mouse);
    }
    Size resolution() const override { return capturer_.get_resolution(); }
    Point to_target(Point frame_point) const override {
        return capturer_.game_to_screen(frame_point.x, frame_point.y);
    }

  protected:
    // Hands a mapped point to the input side, with the size of the frame it was mapped from.
    void deliver(Point mapped) {
        const Size size = capturer_.get_resolution();
        input_->click_at(mapped.x, mapped.y, size.width, size.height);
    }

    ScreenCapturer capturer_;
    std::unique_ptr<InputSimulator> input_;  // nothing: this controller only captures
    TargetBinding target_;
};

// A game window, and whatever window the game re-creates. Each turn begins with a
// capture, so that is where a closed window is noticed and looked for again; the capture
// follows the new handle at once, the clicks at their next call.
class WindowController : public FacadeController {
  public:
    WindowController(TargetBinding target, const ControllerSetup& setup)
        : FacadeController(setup.capture, setup.input, setup.keep_mouse, std::move(target)),
          captured_generation_(target_.generation()),
          clicked_generation_(target_.generation()) {}

    Frame screencap() override {
        if (target_.is_window()) {
            window_lost_ = !target_.follow();
            if (target_.generation() != captured_generation_) {
                log_info("重新锁定游戏窗口: 句柄={} 捕获方式={}", target_.hwnd(), capturer_.method());
                capturer_.set_window(target_.hwnd());
                captured_generation_ = target_.generation();
            }
            // Whatever the lost handle shows now is not the game.
            if (window_lost_) return ScreenCapturer::blank_frame();
        }
        return capturer_.capture_game_area();
    }

    void click(Point frame_point) override {
        const Point mapped = to_target(frame_point);
        if (!input_) return;
        if (target_.is_window()) {
            const WindowHandle hwnd = target_.hwnd();
            if (target_.generation() != clicked_generation_) {
                if (input_->backend().needs_window()) input_->set_window(hwnd);
                clicked_generation_ = target_.generation();
            }
            // A point mapped for a window that has gone means nothing on the screen, and
            // whatever lies there now must not be clicked, even when its handle names a
            // window again (another program's, given the same id).
            if (target_.lost() || !is_window(hwnd)) {
                log_debug("游戏窗口已关闭，点击被忽略: ({}, {})", mapped.x, mapped.y);
                return;
            }
        }
        deliver(mapped);
    }

    bool target_lost() const override { return target_.is_window() && window_lost_; }

  private:
    bool window_lost_ = false;
    unsigned captured_generation_ = 0;
    unsigned clicked_generation_ = 0;
};

// An adb device: screenshots and taps through adb, whatever the window methods are.
class DeviceController : public FacadeController {
  public:
    DeviceController(TargetBinding target, const ControllerSetup& setup)
        : FacadeController(screencap::chosen(screencap::CaptureMethod::ADB),
                           setup.input ? std::optional(input::chosen(input::InputMethod::ADB)) : std::nullopt,
                           setup.keep_mouse, std::move(target)) {}

    Frame screencap() override { return capturer_.capture_game_area(); }
    void click(Point frame_point) override {
        const Point mapped = to_target(frame_point);
        if (input_) deliver(mapped);
    }
    bool target_lost() const override {
        const auto* adb = dynamic_cast<const screencap::AdbScreencapBackend*>(&capturer_.backend());
        return adb && adb->device_lost();
    }
};

}  // namespace

std::unique_ptr<Controller> make_controller(const TargetBinding& target, const ControllerSetup& setup) {
    if (target.is_device()) return std::make_unique<DeviceController>(target, setup);
    return std::make_unique<WindowController>(target, setup);
}

}  // namespace kestrow
