#pragma once

#include <filesystem>

namespace kestrow::bench {

// Prints the typical turn's table for the folder `dir` (see typical_turn.cpp), with
// `rounds` alternating rounds per screen. 0 when every decision equals the literal
// pass's, 2 when some differ, 1 when the folder holds no screens.
int print_typical_turn(const std::filesystem::path& dir, int rounds);

}  // namespace kestrow::bench
