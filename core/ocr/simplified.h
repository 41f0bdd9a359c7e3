#pragma once

#include <string>

namespace kestrow {

// `text` with traditional Chinese characters turned into their mainland simplified
// forms (OpenCC "t2s"); other characters pass unchanged. Throws OcrError when the
// converter's data cannot be loaded, so a run reports it instead of comparing texts
// in two scripts.
std::string to_simplified(const std::string& text);

}  // namespace kestrow
