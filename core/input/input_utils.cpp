/*
 * Coordinate helpers for the backends that send window messages.
 */
#include "core/input/input_utils.h"

#include <exception>

namespace kestrow::input {

std::intptr_t make_lparam(int x, int y) {
    // Masking in unsigned arithmetic keeps a negative x out of y's half: x = -5, y = 10 gives
    // 0xFFFB and 0x000A, packed as 0x000AFFFB.
    const auto low = static_cast<std::uint32_t>(x) & 0xFFFFu;
    const auto high = static_cast<std::uint32_t>(y) & 0xFFFFu;
    return static_cast<std::intptr_t>((high << 16) | low);
}

Point screen_to_client(WindowHandle hwnd, int x, int y) {
    if (hwnd == 0) return {x, y};
    try {
        if (auto point = platform::current()->windows().screen_to_client(hwnd, Point{x, y})) return *point;
    } catch (const std::exception&) {
    }
    return {x, y};
}

}  // namespace kestrow::input
