#include "core/engine/facade_backends.h"

#include "core/config/config_manager.h"
#include "core/engine/automation_worker.h"
#include "core/input/input_simulator.h"
#include "core/keepawake/keep_awake.h"
#include "core/screencap/screen_capturer.h"
#include "core/window/target_selection.h"

namespace kestrow::engine {

namespace {

class CapturerSource : public FrameSource {
  public:
    explicit CapturerSource(const std::string& method) : capturer_(method) {}
    ~CapturerSource() override { capturer_.close(); }

    std::string method() const override { return capturer_.method(); }
    void set_device(const std::string& serial) override { capturer_.set_device(serial); }
    void set_window(std::uintptr_t hwnd) override { capturer_.set_window(static_cast<WindowHandle>(hwnd)); }
    cv::Mat capture_game_area() override { return capturer_.capture_game_area(); }
    Resolution get_resolution() const override {
        const Size size = capturer_.get_resolution();
        return {size.width, size.height};
    }
    cv::Point game_to_screen(int gx, int gy) override {
        const Point p = capturer_.game_to_screen(gx, gy);
        return {p.x, p.y};
    }

  private:
    ScreenCapturer capturer_;
};

class SimulatorSink : public InputSink {
  public:
    explicit SimulatorSink(const std::string& method) : sim_(method) {}
    ~SimulatorSink() override { sim_.close(); }

    void set_keep_mouse(bool keep) override { sim_.set_keep_mouse(keep); }
    void click_at(int x, int y, int screen_w, int screen_h) override {
        sim_.click_at(x, y, screen_w, screen_h);
    }

  private:
    InputSimulator sim_;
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
    return std::make_unique<CapturerSource>(method);
}

std::optional<std::string> FacadeBackends::get_selected_device() {
    return kestrow::get_selected_device();
}

std::uintptr_t FacadeBackends::resolve_hwnd() {
    return kestrow::resolve_hwnd();
}

std::unique_ptr<InputSink> FacadeBackends::make_input(const std::string& method) {
    return std::make_unique<SimulatorSink>(method);
}

std::unique_ptr<KeepAwakeHook> FacadeBackends::make_keep_awake() {
    return std::make_unique<KeepAwakeGuard>();
}

}  // namespace kestrow::engine

namespace kestrow {

AutomationWorker::AutomationWorker(ConfigManager& manager, QObject* parent)
    : AutomationWorker(manager.data(), std::make_shared<engine::FacadeBackends>(), nullptr, parent) {}

}  // namespace kestrow
