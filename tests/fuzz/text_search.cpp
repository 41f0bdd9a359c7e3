// The OCR keyword search over arbitrary boxes: any texts, any coordinates, any
// keyword. The containment search lands on a box that contains the keyword (the first
// whose whole text it is, else the first containing it) and reports its centre; the
// consecutive search on the first window of single-character boxes in (y, x) order
// that spells the keyword. Text runs hold every box exactly once.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <numeric>

#include "core/ocr/ocr_backend.h"
#include "core/ocr/text_search.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kestrow;

namespace {

// The fuzzer picks texts from a few characters (so that keywords and texts meet) or
// as raw bytes.
std::string some_text(FuzzedDataProvider& in) {
    static const char* const kPieces[] = {"移", "除",           "2", "张", "返回", "确定",
                                          " ",  "\xE3\x80\x80", "a", ""};
    if (in.ConsumeBool()) return in.ConsumeRandomLengthString(12);
    std::string text;
    const int pieces = in.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < pieces; ++i)
        text += kPieces[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPieces) - 1)];
    return text;
}

// Coordinates near each other (boxes on one line) or anywhere an int reaches.
int some_coordinate(FuzzedDataProvider& in) {
    return in.ConsumeBool() ? in.ConsumeIntegralInRange(-64, 256) : in.ConsumeIntegral<int>();
}

long long floor_half(long long v) {
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

bool fits_int(long long v) {
    return v >= INT_MIN && v <= INT_MAX;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::discard_logging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string keyword = some_text(in);
    const bool consecutive = in.ConsumeBool();
    std::vector<TextBox> boxes(in.ConsumeIntegralInRange<std::size_t>(0, 24));
    for (auto& box : boxes) {
        box.text = some_text(in);
        box.x = some_coordinate(in);
        box.y = some_coordinate(in);
        box.w = some_coordinate(in);
        box.h = some_coordinate(in);
    }

    std::string joined;
    for (const auto& c : utf8_chars(keyword))
        joined += c;
    FUZZ_CHECK(joined == keyword, "a text's characters make up the text");
    FUZZ_CHECK(is_blank_keyword(keyword) == trim_text(keyword).empty(), "a blank keyword trims to nothing");

    const auto hit = box_containing(boxes, keyword);
    const auto exact =
        std::find_if(boxes.begin(), boxes.end(), [&](const TextBox& b) { return b.text == keyword; });
    const auto first = std::find_if(boxes.begin(), boxes.end(), [&](const TextBox& b) {
        return b.text.find(keyword) != std::string::npos;
    });
    if (exact != boxes.end())
        FUZZ_CHECK(hit && *hit == static_cast<std::size_t>(exact - boxes.begin()),
                   "the first whole-text box wins");
    else if (first != boxes.end())
        FUZZ_CHECK(hit && *hit == static_cast<std::size_t>(first - boxes.begin()),
                   "else the first containing box");
    else
        FUZZ_CHECK(!hit, "no box contains the keyword");

    const auto centre = find_in_boxes(boxes, keyword, consecutive);
    if (hit) {
        const TextBox& box = boxes[*hit];
        const long long cx = box.x + floor_half(box.w);
        const long long cy = box.y + floor_half(box.h);
        FUZZ_CHECK(centre.has_value(), "a containing box is found");
        if (fits_int(cx) && fits_int(cy))
            FUZZ_CHECK(centre->x == cx && centre->y == cy, "the centre of the box found");
    } else if (!consecutive || utf8_chars(keyword).size() <= 1) {
        FUZZ_CHECK(!centre, "without a containing box only the consecutive search finds");
    } else {
        // The first window of boxes in (y, x) order whose texts are the keyword's characters.
        const auto chars = utf8_chars(keyword);
        std::vector<TextBox> sorted = boxes;
        std::stable_sort(sorted.begin(), sorted.end(), [](const TextBox& a, const TextBox& b) {
            return a.y != b.y ? a.y < b.y : a.x < b.x;
        });
        std::optional<std::size_t> start;
        for (std::size_t i = 0; !start && i + chars.size() <= sorted.size(); ++i) {
            bool match = true;
            for (std::size_t j = 0; j < chars.size() && match; ++j)
                match = sorted[i + j].text == chars[j];
            if (match) start = i;
        }
        FUZZ_CHECK(centre.has_value() == start.has_value(), "the consecutive search finds a spelling window");
        if (start) {
            long long left = LLONG_MAX, right = LLONG_MIN, top = LLONG_MAX, bottom = LLONG_MIN;
            for (std::size_t j = 0; j < chars.size(); ++j) {
                const TextBox& b = sorted[*start + j];
                left = std::min<long long>(left, b.x);
                right = std::max<long long>(right, static_cast<long long>(b.x) + b.w);
                top = std::min<long long>(top, b.y);
                bottom = std::max<long long>(bottom, static_cast<long long>(b.y) + b.h);
            }
            const long long cx = floor_half(left + right), cy = floor_half(top + bottom);
            if (fits_int(cx) && fits_int(cy))
                FUZZ_CHECK(centre->x == cx && centre->y == cy, "the centre of the window's union");
        }
    }

    const auto runs = text_runs(boxes);
    std::vector<int> seen(boxes.size(), 0);
    for (const auto& run : runs) {
        FUZZ_CHECK(!run.empty(), "a run has boxes");
        for (std::size_t k = 0; k < run.size(); ++k) {
            FUZZ_CHECK(run[k] < boxes.size(), "a run names boxes");
            ++seen[run[k]];
            if (k > 0)
                FUZZ_CHECK(continues_line(boxes[run[k - 1]], boxes[run[k]]), "a run continues its line");
        }
    }
    FUZZ_CHECK(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }),
               "every box is in one run");
    return 0;
}
