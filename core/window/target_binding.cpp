#include "core/window/target_binding.h"

#include "core/window/target_selection.h"

namespace kestrow {

namespace {

constexpr std::string_view kAdb = "adb";

}  // namespace

TargetBinding TargetBinding::device(std::string serial) {
    TargetBinding binding;
    binding.kind_ = Kind::DEVICE;
    binding.serial_ = std::move(serial);
    return binding;
}

TargetBinding TargetBinding::window(WindowHandle hwnd, std::string capture_method) {
    return window(WindowBinding(hwnd, std::move(capture_method)));
}

TargetBinding TargetBinding::window(WindowBinding binding) {
    TargetBinding target;
    target.kind_ = Kind::WINDOW;
    target.window_.emplace(std::move(binding));
    return target;
}

TargetBinding TargetBinding::of_selection(const std::string& capture_method) {
    return of_selection(
        capture_method, [] { return get_selected_device(); }, [] { return resolve_hwnd(); });
}

TargetBinding TargetBinding::of_selection(const std::string& capture_method,
                                          const DeviceLookup& selected_device,
                                          const WindowLookup& find_window) {
    if (auto serial = selected_device()) return device(std::move(*serial));
    const WindowHandle hwnd = find_window();
    if (hwnd == 0) return TargetBinding();
    return window(hwnd, capture_method);
}

bool TargetBinding::follow() {
    if (window_) return window_->follow();
    return kind_ == Kind::DEVICE;
}

bool TargetBinding::is_device_target(const std::optional<WindowTarget>& target) {
    return target && target->provider_key == kAdb;
}

std::optional<std::string> TargetBinding::switched_method(bool device,
                                                          const std::optional<std::string>& configured,
                                                          const std::optional<std::string>& remembered,
                                                          std::string_view fallback) {
    if (device) {
        if (configured == kAdb) return std::nullopt;
        return std::string(kAdb);
    }
    if (configured != kAdb) return std::nullopt;
    return remembered.value_or(std::string(fallback));
}

std::string TargetBinding::method_for(bool device, const std::string& configured,
                                      const std::optional<std::string>& remembered,
                                      std::string_view fallback) {
    return switched_method(device, configured, remembered, fallback).value_or(configured);
}

}  // namespace kestrow
