#include "core/screencap/capture_method.h"

#include "core/config/method_name.h"

namespace kestrow::screencap {

std::string_view value_of(CaptureMethod method) {
    switch (method) {
        case CaptureMethod::AUTO:
            return "auto";
        case CaptureMethod::DXGI:
            return "dxgi";
        case CaptureMethod::FRAMEPOOL:
            return "framepool";
        case CaptureMethod::PRINTWINDOW:
            return "printwindow";
        case CaptureMethod::ADB:
            return "adb";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "framepool";
}

std::string normalize(std::string_view value) {
    return normalize_method_name(value, value_of(DEFAULT));
}

std::string normalize(CaptureMethod method) {
    return std::string(value_of(method));
}

std::string normalize(const std::optional<std::string>& value) {
    // An absent value skips the normaliser and gives "framepool" directly.
    return value ? normalize(std::string_view(*value)) : std::string(value_of(DEFAULT));
}

const std::vector<std::pair<std::string, std::string>> AVAILABLE_METHODS = {
    {"framepool", "FramePool (后台/遮挡可截, 默认)"},
    {"printwindow", "PrintWindow (后台/遮挡可截)"},
    {"auto", "自动 (DXGI 前台)"},
    {"adb", "ADB (安卓设备截屏)"},
};

}  // namespace kestrow::screencap
