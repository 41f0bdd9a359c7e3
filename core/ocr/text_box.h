#pragma once

#include <string>

namespace kestrow {

// One recognised piece of text: a word, a character or a whole line, depending on
// the recogniser. `text` is trimmed and never empty; the rectangle is in pixels of
// the frame that was scanned, already offset by the scanned region's origin.
struct TextBox {
    std::string text;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;

    bool operator==(const TextBox&) const = default;
};

}  // namespace kestrow
