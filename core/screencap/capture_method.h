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

// Method value to the label the Settings page shows, in display order ("dxgi" has none).
inline const std::vector<std::pair<std::string, std::string>> AVAILABLE_METHODS = CAPTURE_METHODS.labels();

}  // namespace kestrow::screencap
