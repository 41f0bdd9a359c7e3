#include "core/input/input_simulator.h"

#include "core/input/adb_input_backend.h"
#include "core/input/window_input_backends.h"
#include "core/log/log.h"
#include "core/window/target_selection.h"

namespace kestrow {

namespace input {

std::unique_ptr<InputBackend> create_backend(InputMethod method) {
    switch (method) {
        case InputMethod::SENDINPUT:
            return std::make_unique<SendInputBackend>();
        case InputMethod::SENDMESSAGE:
            return std::make_unique<SendMessageBackend>();
        case InputMethod::ADB:
            return std::make_unique<AdbInputBackend>();
        case InputMethod::POSTMESSAGE:
            break;
    }
    return std::make_unique<PostMessageBackend>();
}

std::unique_ptr<InputBackend> create_backend(const ChosenInput& method) {
    if (!method.known) log_warning("未知输入方式 '{}'，回退到 postmessage", method.name);
    return create_backend(method.method);
}

std::unique_ptr<InputBackend> create_backend(std::string_view method) {
    return create_backend(parse(method));
}

}  // namespace input

InputSimulator::InputSimulator(std::string_view backend, WindowHandle target_hwnd)
    : InputSimulator(input::parse(backend), target_hwnd) {}

InputSimulator::InputSimulator(input::InputMethod backend, WindowHandle target_hwnd)
    : InputSimulator(input::chosen(backend), target_hwnd) {}

InputSimulator::InputSimulator(input::ChosenInput backend, WindowHandle target_hwnd)
    : method_(std::move(backend)), backend_(input::create_backend(method_)) {
    WindowHandle hwnd = target_hwnd;
    if (backend_->needs_window() && hwnd == 0) {
        hwnd = resolve_hwnd();
        if (hwnd != 0) {
            log_info("已绑定目标窗口 HWND={}", hwnd);
        } else {
            log_warning("未选择目标窗口，{} 后端将无法点击", method_.name);
        }
    }
    if (hwnd != 0) backend_->set_window(hwnd);
    if (dynamic_cast<input::DeviceInput*>(backend_.get())) {
        if (auto serial = get_selected_device()) {
            set_device(*serial);
        } else {
            log_warning("未选择 ADB 设备，{} 后端将无法点击", method_.name);
        }
    }
    log_method();
}

InputSimulator::InputSimulator(std::string_view backend, const TargetBinding& target)
    : InputSimulator(input::parse(backend), target) {}

InputSimulator::InputSimulator(input::ChosenInput backend, const TargetBinding& target)
    : method_(std::move(backend)), backend_(input::create_backend(method_)) {
    if (backend_->needs_window()) {
        if (target.hwnd() != 0) {
            backend_->set_window(target.hwnd());
            log_info("已绑定目标窗口 HWND={}", target.hwnd());
        } else {
            log_warning("未选择目标窗口，{} 后端将无法点击", method_.name);
        }
    }
    if (dynamic_cast<input::DeviceInput*>(backend_.get())) {
        if (!target.serial().empty()) {
            set_device(target.serial());
        } else {
            log_warning("未选择 ADB 设备，{} 后端将无法点击", method_.name);
        }
    }
    log_method();
}

void InputSimulator::log_method() const {
    log_info("输入模拟方式: {} (后端: {})", method_.name, backend_->name());
}

InputSimulator::~InputSimulator() {
    close();
}

void InputSimulator::set_keep_mouse(bool keep) {
    keep_mouse_ = keep;
    // Copied into the backend because its click() reads its own flag, not this object's.
    backend_->keep_mouse = keep;
}

void InputSimulator::set_window(WindowHandle hwnd) {
    backend_->set_window(hwnd);
}

void InputSimulator::set_device(const std::string& serial) {
    if (auto* device = dynamic_cast<input::DeviceInput*>(backend_.get())) device->set_device(serial);
}

void InputSimulator::click_at(int x, int y, int screen_w, int screen_h) {
    try {
        backend_->click(x, y, screen_w, screen_h);
    } catch (const std::exception& e) {
        // The failure ends here as a log line; the caller gets no sign that the click was lost.
        log_warning("click failed: {}", e.what());
    }
}

void InputSimulator::close() {
    if (closed_) return;
    closed_ = true;
    // A backend's close releases what it holds and throws nothing.
    backend_->close();
}

}  // namespace kestrow
