#pragma once

namespace kestrow {

// The quotient rounded toward minus infinity, where C++'s `/` truncates toward zero:
// floor_div(-3, 2) is -2, not -1. The number rules floor every centre and every mapping
// between frame, screen and device pixels this way, whatever the signs. The product is
// taken in 64 bits by the callers that need it; 0 for a zero denominator.
constexpr long long floor_div64(long long numerator, long long denominator) {
    if (denominator == 0) return 0;
    long long quotient = numerator / denominator;
    if (numerator % denominator != 0 && (numerator < 0) != (denominator < 0)) --quotient;
    return quotient;
}

// The same for a quotient known to fit a pixel coordinate.
constexpr int floor_div(long long numerator, long long denominator) {
    return static_cast<int>(floor_div64(numerator, denominator));
}

static_assert(floor_div(-3, 2) == -2 && floor_div(3, 2) == 1 && floor_div(3, -2) == -2 &&
              floor_div(-4, 2) == -2);

}  // namespace kestrow
