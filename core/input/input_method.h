#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config/method_name.h"

// The input methods (game.input_backend) as the input package names them; the
// values, the default and the labels are in INPUT_METHODS.
namespace kestrow::input {

inline std::string_view value_of(InputMethod method) {
    return INPUT_METHODS.value_of(method);
}
inline std::string normalize(const MethodText& value) {
    return INPUT_METHODS.normalize(value);
}
inline std::string normalize(InputMethod method) {
    return std::string(value_of(method));
}

// Method value to label, in order.
inline const std::vector<std::pair<std::string, std::string>> AVAILABLE_METHODS = INPUT_METHODS.labels();

}  // namespace kestrow::input
