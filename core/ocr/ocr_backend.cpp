#include "core/ocr/ocr_backend.h"

#include <algorithm>
#include <limits>

#include "core/config/integer_division.h"
#include "core/log/log.h"
#include "core/ocr/text_search.h"

namespace kestrow {

namespace {

// A centre reckoned in 64 bits (a box's far edge need not fit an int), as a point;
// one beyond the int range is held at its end.
cv::Point centre_point(long long x, long long y) {
    auto clamp = [](long long v) {
        return static_cast<int>(
            std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    return {clamp(x), clamp(y)};
}

}  // namespace

void OcrBackend::set_lang(const std::string&) {}

std::optional<cv::Point> OcrBackend::find_text(const cv::Mat& frame, const std::string& keyword,
                                               const OcrRegion& region, bool consecutive) {
    return find_in_boxes(scan(frame, region), keyword, consecutive);
}

std::optional<cv::Point> find_in_boxes(const std::vector<TextBox>& boxes, const std::string& keyword,
                                       bool consecutive) {
    if (const auto hit = box_containing(boxes, keyword)) {
        const TextBox& box = boxes[*hit];
        const cv::Point centre = centre_point(box.x + floor_div64(box.w, 2), box.y + floor_div64(box.h, 2));
        log_info("OCR 精确匹配「{}」: 「{}」 at ({}, {})", keyword, box.text, centre.x, centre.y);
        return centre;
    }
    const std::vector<std::string> chars = utf8_chars(keyword);
    if (!consecutive || chars.size() <= 1) return std::nullopt;

    std::vector<TextBox> sorted = boxes;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TextBox& a, const TextBox& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    const std::size_t n = chars.size();
    for (std::size_t i = 0; i + n <= sorted.size(); ++i) {
        bool match = true;
        for (std::size_t j = 0; j < n && match; ++j)
            match = sorted[i + j].text == chars[j];
        if (!match) continue;
        long long left = sorted[i].x, right = left + sorted[i].w;
        long long top = sorted[i].y, bottom = top + sorted[i].h;
        for (std::size_t j = 1; j < n; ++j) {
            const TextBox& b = sorted[i + j];
            left = std::min<long long>(left, b.x);
            right = std::max(right, static_cast<long long>(b.x) + b.w);
            top = std::min<long long>(top, b.y);
            bottom = std::max(bottom, static_cast<long long>(b.y) + b.h);
        }
        const cv::Point centre = centre_point(floor_div64(left + right, 2), floor_div64(top + bottom, 2));
        log_info("OCR 连续匹配「{}」 at ({}, {})", keyword, centre.x, centre.y);
        return centre;
    }
    return std::nullopt;
}

cv::Mat cut_region(const cv::Mat& frame, const OcrRegion& region, cv::Point& offset) {
    offset = cv::Point(0, 0);
    if (!region || region->width <= 0 || region->height <= 0) return frame;
    const cv::Rect cut = *region & cv::Rect(0, 0, frame.cols, frame.rows);
    // A region wholly outside the frame gives an empty picture, not the whole frame, so text
    // elsewhere is not taken for text in the region.
    if (cut.empty()) {
        offset = region->tl();
        return cv::Mat();
    }
    offset = cut.tl();
    // A view on the frame's own pixels, not a copy: writing to it changes the frame.
    return frame(cut);
}

// The lead byte sets the length. A stray continuation byte stands alone and a sequence cut off at
// the end keeps the bytes it has, so the pieces joined together always give `text` back.
std::vector<std::string> utf8_chars(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t len = 1;
        if (lead >= 0xF0) {
            len = 4;
        } else if (lead >= 0xE0) {
            len = 3;
        } else if (lead >= 0xC0) {
            len = 2;
        }
        len = std::min(len, text.size() - i);
        out.push_back(text.substr(i, len));
        i += len;
    }
    return out;
}

// Each loop tests both kinds of blank on every pass, so mixed runs go too. `begin` never passes
// `end`, which makes an all-blank text come out empty.
std::string trim_text(const std::string& text) {
    static const std::string kIdeographicSpace = "\xE3\x80\x80";
    std::size_t begin = 0, end = text.size();
    for (;;) {
        if (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
            ++begin;
        } else if (end - begin >= 3 && text.compare(begin, 3, kIdeographicSpace) == 0) {
            begin += 3;
        } else {
            break;
        }
    }
    for (;;) {
        if (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
            --end;
        } else if (end - begin >= 3 && text.compare(end - 3, 3, kIdeographicSpace) == 0) {
            end -= 3;
        } else {
            break;
        }
    }
    return text.substr(begin, end - begin);
}

}  // namespace kestrow
