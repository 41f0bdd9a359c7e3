#include "core/engine/facade_backends.h"

#include "core/config/config_manager.h"
#include "core/engine/automation_worker.h"
#include "core/history/run_history.h"
#include "core/input/input_simulator.h"
#include "core/keepawake/keep_awake.h"
#include "core/log/log.h"
#include "core/screencap/adb_screencap_backend.h"
#include "core/screencap/screen_capturer.h"
#include "core/window/target_binding.h"
#include "core/window/target_selection.h"
#include "core/window/window_utils.h"

namespace kestrow::engine {

namespace {

// Each turn begins with a capture, so that is where a closed game window is noticed
// and looked for again; the capture follows the new handle at once, the clicks at
// their next call.
class CapturerSource : public FrameSource {
  public:
    CapturerSource(const std::string& method, std::shared_ptr<TargetBinding> target)
        : capturer_(method), target_(std::move(target)) {}
    ~CapturerSource() override { capturer_.close(); }

    std::string method() const override { return capturer_.method(); }
    void set_device(const std::string& serial) override { bind(TargetBinding::device(serial)); }
    void set_window(std::uintptr_t hwnd) override {
        bind(TargetBinding::window(static_cast<WindowHandle>(hwnd), capturer_.method()));
    }
    void bind(const TargetBinding& target) override {
        *target_ = target;
        capturer_.bind(*target_);
        bound_generation_ = target_->generation();
    }
    cv::Mat capture_game_area() override {
        if (target_->is_window()) {
            window_lost_ = !target_->follow();
            if (target_->generation() != bound_generation_) {
                capturer_.set_window(target_->hwnd());
                bound_generation_ = target_->generation();
            }
            // Whatever the lost handle shows now is not the game.
            if (window_lost_) return ScreenCapturer::blank_frame();
        }
        return capturer_.capture_game_area();
    }
    Resolution get_resolution() const override {
        const Size size = capturer_.get_resolution();
        return {size.width, size.height};
    }
    cv::Point game_to_screen(int gx, int gy) override {
        const Point p = capturer_.game_to_screen(gx, gy);
        return {p.x, p.y};
    }
    bool target_lost() const override {
        if (target_->is_window()) return window_lost_;
        if (target_->is_device()) {
            const auto* adb = dynamic_cast<const screencap::AdbScreencapBackend*>(&capturer_.backend());
            return adb && adb->device_lost();
        }
        return false;
    }

  private:
    ScreenCapturer capturer_;
    bool window_lost_ = false;
    std::shared_ptr<TargetBinding> target_;
    unsigned bound_generation_ = 0;
};

class SimulatorSink : public InputSink {
  public:
    SimulatorSink(const std::string& method, std::shared_ptr<TargetBinding> target)
        : sim_(method, *target), target_(std::move(target)), bound_generation_(target_->generation()) {}
    ~SimulatorSink() override { sim_.close(); }

    void set_keep_mouse(bool keep) override { sim_.set_keep_mouse(keep); }
    void click_at(int x, int y, int screen_w, int screen_h) override {
        if (target_->is_window()) {
            const WindowHandle hwnd = target_->hwnd();
            if (target_->generation() != bound_generation_) {
                if (sim_.backend().needs_window()) sim_.set_window(hwnd);
                bound_generation_ = target_->generation();
            }
            // A point mapped for a window that has gone means nothing on the screen, and
            // whatever lies there now must not be clicked, even when its handle names a
            // window again (another program's, given the same id).
            if (target_->lost() || !is_window(hwnd)) {
                log_debug("游戏窗口已关闭，点击被忽略: ({}, {})", x, y);
                return;
            }
        }
        sim_.click_at(x, y, screen_w, screen_h);
    }

  private:
    InputSimulator sim_;
    std::shared_ptr<TargetBinding> target_;
    unsigned bound_generation_ = 0;
};

class KeepAwakeGuard : public KeepAwakeHook {
  public:
    bool enable() override { return guard_.enable(); }
    void disable() override { guard_.disable(); }

  private:
    KeepAwake guard_;
};

}  // namespace

std::unique_ptr<FrameSource> FacadeBackends::make_capturer(const std::string& method) {
    target_ = std::make_shared<TargetBinding>();
    return std::make_unique<CapturerSource>(method, target_);
}

std::optional<std::string> FacadeBackends::get_selected_device() {
    return kestrow::get_selected_device();
}

std::uintptr_t FacadeBackends::resolve_hwnd() {
    return kestrow::resolve_hwnd();
}

std::unique_ptr<InputSink> FacadeBackends::make_input(const std::string& method) {
    if (!target_) target_ = std::make_shared<TargetBinding>();
    return std::make_unique<SimulatorSink>(method, target_);
}

std::unique_ptr<KeepAwakeHook> FacadeBackends::make_keep_awake() {
    return std::make_unique<KeepAwakeGuard>();
}

}  // namespace kestrow::engine

namespace kestrow {

AutomationWorker::AutomationWorker(ConfigManager& manager, QObject* parent)
    : AutomationWorker(manager.data(), std::make_shared<engine::FacadeBackends>(), nullptr, parent) {
    set_history_file(history::HISTORY_PATH());
}

}  // namespace kestrow
