#include "core/window/target_binding.h"

#include "core/window/target_selection.h"

namespace kestrow {

TargetBinding TargetBinding::device(std::string serial) {
    TargetBinding binding;
    binding.kind_ = Kind::DEVICE;
    binding.serial_ = std::move(serial);
    return binding;
}

TargetBinding TargetBinding::window(WindowHandle hwnd) {
    return window(WindowBinding(hwnd));
}

TargetBinding TargetBinding::window(WindowBinding binding) {
    TargetBinding target;
    target.kind_ = Kind::WINDOW;
    target.window_.emplace(std::move(binding));
    return target;
}

TargetBinding TargetBinding::of_selection() {
    return of_selection([] { return get_selected_device(); }, [] { return resolve_hwnd(); });
}

TargetBinding TargetBinding::of_selection(const DeviceLookup& selected_device,
                                          const WindowLookup& find_window) {
    if (auto serial = selected_device()) return device(std::move(*serial));
    const WindowHandle hwnd = find_window();
    if (hwnd == 0) return TargetBinding();
    return window(hwnd);
}

bool TargetBinding::follow() {
    if (window_) return window_->follow();
    return kind_ == Kind::DEVICE;
}

}  // namespace kestrow
