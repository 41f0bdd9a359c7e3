#pragma once

#include <stdexcept>

namespace kestrow {

// Raised when a recogniser cannot be built (engine or models missing). It is the
// one failure of the OCR library that reaches its caller: the run loop's per-turn
// handler logs it and the reader is created again on the next turn.
class OcrError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace kestrow
