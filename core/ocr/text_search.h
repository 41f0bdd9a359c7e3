#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/ocr/text_box.h"

namespace kestrow {

// Whether a keyword names nothing: the empty text, or only blanks, is contained in
// (or found between) the texts of any frame, so a search for it "finds" whatever is
// read first.
bool is_blank_keyword(const std::string& keyword);

// The box a containment search lands on: among the boxes whose text contains
// `keyword`, the first (in the given order) whose whole text is the keyword, as a
// button's label is, or else the first that merely contains it. A dialog's question
// ("确定要返回主界面吗？") is read before its "返回" button, and clicking it does
// nothing. Texts are compared as read (recognisers trim them). The empty keyword
// is contained in every text and equals none, so it lands on the first box.
std::optional<std::size_t> box_containing(const std::vector<TextBox>& boxes, const std::string& keyword);

// Whether `right` continues the text of `left` on one text line: the two overlap
// vertically by more than half of the smaller box's height, `right` lies further
// right, and the blank between them is at most 1.5 times the taller box's height
// (about a character and a half of Chinese text, whose glyphs are as wide as they
// are tall). Card texts side by side are further apart than that, so the end of one
// card's text never runs on into the start of the next card's.
bool continues_line(const TextBox& left, const TextBox& right);

// The boxes grouped into texts: each run lists box indices, left to right, where
// every box continues the line of the one before it (continues_line) and each is
// the other's nearest neighbour on that line. Runs are in reading order of their
// first boxes (top, then left); every box is in exactly one run.
std::vector<std::vector<std::size_t>> text_runs(const std::vector<TextBox>& boxes);

}  // namespace kestrow
