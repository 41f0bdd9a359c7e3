#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrow::screencap {

// The capture methods; their values are the configuration's values (game.capture_method).
enum class CaptureMethod { AUTO, DXGI, FRAMEPOOL, PRINTWINDOW, ADB };
inline constexpr CaptureMethod DEFAULT = CaptureMethod::FRAMEPOOL;

std::string_view value_of(CaptureMethod method);

// Trimmed, lower-cased text; empty text and nothing give "framepool". Unknown text
// passes through (the factory deals with it).
std::string normalize(std::string_view value);
std::string normalize(CaptureMethod method);
std::string normalize(const std::optional<std::string>& value);
inline std::string normalize(const std::string& value) {
    return normalize(std::string_view(value));
}
inline std::string normalize(const char* value) {
    return normalize(std::string_view(value));
}

// Method value to the label the Settings page shows, in display order ("dxgi" has none).
extern const std::vector<std::pair<std::string, std::string>> AVAILABLE_METHODS;

}  // namespace kestrow::screencap
