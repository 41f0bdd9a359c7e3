#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config/method_name.h"

// The capture methods (game.capture_method) as the capture package names them; the
// values, the default and the labels are in CAPTURE_METHODS.
namespace kestrow::screencap {

inline std::string_view value_of(CaptureMethod method) {
    return CAPTURE_METHODS.value_of(method);
}
inline std::string normalize(const MethodText& value) {
    return CAPTURE_METHODS.normalize(value);
}
inline std::string normalize(CaptureMethod method) {
    return std::string(value_of(method));
}

// Method value to the label the Settings page shows, in display order ("dxgi" has none).
inline const std::vector<std::pair<std::string, std::string>> AVAILABLE_METHODS = CAPTURE_METHODS.labels();

}  // namespace kestrow::screencap
