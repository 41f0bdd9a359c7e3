#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/config/method_name.h"

// The capture methods (game.capture_method) as the capture package names them; the
// values, the default and the labels are in CAPTURE_METHODS.
namespace kestrow::screencap {

inline constexpr NormalizeMethod<CaptureMethod, 5> normalize{&CAPTURE_METHODS};
inline constexpr MethodValue<CaptureMethod, 5> value_of{&CAPTURE_METHODS};

// A capture method as configured, parsed once: a name the factory does not know is the
// desktop backend's, and the log lines keep the name.
using ChosenCapture = ChosenMethod<CaptureMethod>;
inline ChosenCapture parse(const MethodText& text) {
    return CAPTURE_METHODS.parse(text, CaptureMethod::DXGI);
}
inline ChosenCapture chosen(CaptureMethod method) {
    return {method, std::string(value_of(method)), true};
}

// Method value to the label the Settings page shows, in display order ("dxgi" has none).
inline const std::vector<std::pair<std::string, std::string>> AVAILABLE_METHODS = CAPTURE_METHODS.labels();

}  // namespace kestrow::screencap
