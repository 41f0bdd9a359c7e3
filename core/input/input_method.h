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

// An input method as configured, parsed once: a name the factory does not know falls
// back to PostMessage (the factory says so), and the log lines keep the name.
using ChosenInput = ChosenMethod<InputMethod>;
inline ChosenInput parse(const MethodText& text) {
    return INPUT_METHODS.parse(text, InputMethod::POSTMESSAGE);
}
inline ChosenInput chosen(InputMethod method) {
    return {method, std::string(value_of(method)), true};
}

// Method value to the label every page shows, in display order.
inline const std::vector<std::pair<std::string, std::string>> AVAILABLE_METHODS = INPUT_METHODS.labels();

}  // namespace kestrow::input
