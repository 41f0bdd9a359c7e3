#pragma once

#include <string_view>

namespace kestrow {

// The deepest nesting of arrays and objects a JSON document read from outside may
// have. The documents Kestrow reads nest a few levels; the JSON library copies and
// writes values recursively, and a document nested some thousands of levels deep (a
// file of a few tens of kilobytes) would run a thread's stack out.
inline constexpr int kMaxJsonDepth = 256;

// True when `text` opens more than `limit` arrays or objects inside one another.
// Brackets inside strings don't count; the text need not be valid JSON.
bool json_nested_deeper_than(std::string_view text, int limit = kMaxJsonDepth);

}  // namespace kestrow
