#include "core/ocr/text_search.h"

#include <algorithm>

#include "core/ocr/ocr_backend.h"

namespace kestrow {

namespace {

// The widest blank that still lies inside one text, in heights of its taller box.
constexpr int kMaxGapHalfHeights = 3;  // 1.5 heights

// Edges and gaps are reckoned in 64 bits: a box is whatever a recogniser reports, and
// its far edge or the gap between two boxes need not fit an int.
using Wide = long long;

bool on_one_line(const TextBox& a, const TextBox& b) {
    const Wide overlap = std::min(Wide{a.y} + a.h, Wide{b.y} + b.h) - std::max(a.y, b.y);
    return overlap > 0 && 2 * overlap > std::min(a.h, b.h);
}

// `b` lies after `a` on their line: it starts and ends further right.
bool lies_right_of(const TextBox& b, const TextBox& a) {
    return b.x > a.x && Wide{b.x} + b.w > Wide{a.x} + a.w;
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

}  // namespace

bool is_blank_keyword(const std::string& keyword) {
    return trim_text(keyword).empty();
}

std::optional<std::size_t> box_containing(const std::vector<TextBox>& boxes, const std::string& keyword) {
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].text.find(keyword) == std::string::npos) continue;
        if (boxes[i].text == keyword) return i;
        if (!first) first = i;
    }
    return first;
}

bool continues_line(const TextBox& left, const TextBox& right) {
    if (!on_one_line(left, right) || !lies_right_of(right, left)) return false;
    const Wide gap = Wide{right.x} - (Wide{left.x} + left.w);
    return 2 * gap <= kMaxGapHalfHeights * Wide{std::max(left.h, right.h)};
}

std::vector<std::vector<std::size_t>> text_runs(const std::vector<TextBox>& boxes) {
    const std::size_t n = boxes.size();
    // Each box's nearest neighbour on its line, to the right and to the left.
    std::vector<std::size_t> right(n, kNone), left(n, kNone);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            if (i == j || !on_one_line(boxes[i], boxes[j])) continue;
            if (lies_right_of(boxes[j], boxes[i]) && (right[i] == kNone || boxes[j].x < boxes[right[i]].x))
                right[i] = j;
            if (lies_right_of(boxes[i], boxes[j]) && (left[i] == kNone || boxes[j].x > boxes[left[i]].x))
                left[i] = j;
        }
    }
    // A box continues its left neighbour's text only when each is the other's
    // nearest, so a run never skips a box that lies between two of its boxes.
    std::vector<std::size_t> next(n, kNone);
    std::vector<bool> continues(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = right[i];
        if (j != kNone && left[j] == i && continues_line(boxes[i], boxes[j])) {
            next[i] = j;
            continues[j] = true;
        }
    }
    std::vector<std::vector<std::size_t>> runs;
    for (std::size_t i = 0; i < n; ++i) {
        if (continues[i]) continue;
        std::vector<std::size_t> run;
        for (std::size_t k = i; k != kNone; k = next[k])
            run.push_back(k);
        runs.push_back(std::move(run));
    }
    std::stable_sort(runs.begin(), runs.end(), [&](const auto& a, const auto& b) {
        const TextBox& ba = boxes[a.front()];
        const TextBox& bb = boxes[b.front()];
        return ba.y != bb.y ? ba.y < bb.y : ba.x < bb.x;
    });
    return runs;
}

}  // namespace kestrow
