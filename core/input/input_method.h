#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/config/method_name.h"

// The input methods (game.input_backend) as the input package names them; the values,
// the default and the labels are in INPUT_METHODS.
namespace kestrow::input {

inline constexpr NormalizeMethod<InputMethod, 4> normalize{&INPUT_METHODS};
inline constexpr MethodValue<InputMethod, 4> value_of{&INPUT_METHODS};

// Method value to the label every page shows, in display order.
inline const std::vector<std::pair<std::string, std::string>> AVAILABLE_METHODS = INPUT_METHODS.labels();

}  // namespace kestrow::input
