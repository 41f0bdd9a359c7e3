#pragma once

#include <cstdint>

#include "core/platform/platform.h"

namespace kestrow::input {

// The mouse-message parameter: x in the low 16 bits, y in the high 16 bits, each cut to
// its low 16 bits (a negative coordinate becomes its 16-bit two's complement).
std::intptr_t make_lparam(int x, int y);

// The screen point in `hwnd`'s client coordinates; unchanged for handle 0 or when the
// conversion fails.
Point screen_to_client(WindowHandle hwnd, int x, int y);

}  // namespace kestrow::input
