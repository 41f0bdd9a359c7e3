#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrow::input {

// The input methods; their values are the configuration's values (game.input_backend).
enum class InputMethod { SENDINPUT, SENDMESSAGE, POSTMESSAGE, ADB };
inline constexpr InputMethod DEFAULT = InputMethod::POSTMESSAGE;

std::string_view value_of(InputMethod method);

// Trimmed, lower-cased text; empty text and nothing give "postmessage". Unknown text
// passes through (the factory deals with it).
std::string normalize(std::string_view value);
std::string normalize(InputMethod method);
std::string normalize(const std::optional<std::string>& value);
inline std::string normalize(const std::string& value) {
    return normalize(std::string_view(value));
}
inline std::string normalize(const char* value) {
    return normalize(std::string_view(value));
}

// Method value to label, in order.
extern const std::vector<std::pair<std::string, std::string>> AVAILABLE_METHODS;

}  // namespace kestrow::input
