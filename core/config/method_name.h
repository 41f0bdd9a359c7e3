#pragma once

#include <string>
#include <string_view>

namespace kestrow {

// A method name as the configuration may hold it (capture, input, OCR methods):
// trimmed and lower-cased; `fallback` when nothing is left.
std::string normalize_method_name(std::string_view value, std::string_view fallback);

}  // namespace kestrow
