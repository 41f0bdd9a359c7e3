/*
 * Does the geometry and decoding around the detector and recogniser models. The detector's input
 * size is chosen first; its probability map then becomes four-cornered boxes in picture
 * coordinates, each box can be cut out as a straight strip, and the recogniser's scores become
 * text. Corners run top-left, top-right, bottom-right, bottom-left throughout, and the cropping
 * relies on that order. The functions keep no state between calls.
 */
#include "core/ocr/paddle_postprocess.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace kestrow::paddle {

cv::Size detector_size(cv::Size picture, int limit) {
    double ratio = 1.0;
    const int longest = std::max(picture.width, picture.height);
    if (longest > limit) ratio = static_cast<double>(limit) / longest;
    // Each side is rounded to the nearest multiple of 32 on its own, never below 32. With a limit
    // of 960, 1920x1080 is halved to 960x540 and becomes 960x544, so the two sides may end up with
    // slightly different scales.
    auto to32 = [](double v) { return std::max(32, static_cast<int>(std::round(v / 32.0)) * 32); };
    return {to32(picture.width * ratio), to32(picture.height * ratio)};
}

namespace {

// Corners of a rotated rectangle, ordered top-left, top-right, bottom-right,
// bottom-left.
std::vector<cv::Point2f> ordered_corners(const cv::RotatedRect& rect) {
    cv::Point2f p[4];
    rect.points(p);
    std::vector<cv::Point2f> pts(p, p + 4);
    // Sorting by x puts the two left corners first and the two right ones last; comparing y within
    // each pair then tells top from bottom.
    std::sort(pts.begin(), pts.end(), [](const cv::Point2f& a, const cv::Point2f& b) { return a.x < b.x; });
    cv::Point2f tl = pts[0], bl = pts[1], tr = pts[2], br = pts[3];
    if (tl.y > bl.y) std::swap(tl, bl);
    if (tr.y > br.y) std::swap(tr, br);
    return {tl, tr, br, bl};
}

// Mean probability inside the polygon, over its bounding rectangle.
float box_score(const cv::Mat& probability, const std::vector<cv::Point2f>& corners) {
    // A rotated rectangle can reach past the map's edge, so its bounds are clipped before they are
    // used to index the map.
    cv::Rect bounds = cv::boundingRect(corners) & cv::Rect(0, 0, probability.cols, probability.rows);
    if (bounds.empty()) return 0.f;
    cv::Mat mask = cv::Mat::zeros(bounds.size(), CV_8UC1);
    // The mask covers only the bounds, so the corners are moved to be relative to its origin. The
    // mean then counts just the pixels inside the polygon, not the whole upright rectangle.
    std::vector<cv::Point> shifted;
    for (const auto& c : corners)
        shifted.emplace_back(static_cast<int>(c.x) - bounds.x, static_cast<int>(c.y) - bounds.y);
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{shifted}, cv::Scalar(1));
    return static_cast<float>(cv::mean(probability(bounds), mask)[0]);
}

}  // namespace

std::vector<std::vector<cv::Point2f>> db_boxes(const cv::Mat& probability, cv::Size picture, float threshold,
                                               float box_threshold, float unclip_ratio) {
    cv::Mat bitmap = probability > threshold;
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(bitmap, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    // Separate factors for x and y, because the map's proportions may differ a little from the
    // picture's after rounding to 32.
    const float sx = static_cast<float>(picture.width) / probability.cols;
    const float sy = static_cast<float>(picture.height) / probability.rows;
    std::vector<std::vector<cv::Point2f>> boxes;
    // Caps the work on a noisy map: contours past this count are not looked at.
    constexpr std::size_t kMaxCandidates = 1000;
    for (std::size_t i = 0; i < contours.size() && i < kMaxCandidates; ++i) {
        if (contours[i].size() < 4) continue;
        const cv::RotatedRect rect = cv::minAreaRect(contours[i]);
        // Measured in map pixels, before growing and scaling.
        if (std::min(rect.size.width, rect.size.height) < 3) continue;
        if (box_score(probability, ordered_corners(rect)) < box_threshold) continue;
        // The detector marks a shrunk text kernel; growing the box by
        // area * ratio / perimeter on every side gives the text's extent back.
        const float area = rect.size.width * rect.size.height;
        const float perimeter = 2 * (rect.size.width + rect.size.height);
        // A 100x20 kernel with ratio 1.5 gives 2000 * 1.5 / 240 = 12.5, so it grows to 125x45.
        const float d = area * unclip_ratio / perimeter;
        const cv::RotatedRect grown(
            rect.center, cv::Size2f(rect.size.width + 2 * d, rect.size.height + 2 * d), rect.angle);
        if (std::min(grown.size.width, grown.size.height) < 5) continue;
        std::vector<cv::Point2f> corners = ordered_corners(grown);
        for (auto& c : corners) {
            // Growing can push corners outside the picture; they are held to its last valid pixel.
            c.x = std::clamp(std::round(c.x * sx), 0.f, static_cast<float>(picture.width - 1));
            c.y = std::clamp(std::round(c.y * sy), 0.f, static_cast<float>(picture.height - 1));
        }
        boxes.push_back(corners);
    }
    // Reading order: top to bottom, then left to right within about one line.
    std::sort(boxes.begin(), boxes.end(), [](const auto& a, const auto& b) {
        if (std::abs(a[0].y - b[0].y) < 10) return a[0].x < b[0].x;
        return a[0].y < b[0].y;
    });
    return boxes;
}

cv::Mat crop_line(const cv::Mat& picture, const std::vector<cv::Point2f>& c) {
    // Opposite sides can differ in length after rounding and clamping, so the longer one is taken
    // and the strip does not shrink the text.
    const int w = static_cast<int>(std::max(cv::norm(c[0] - c[1]), cv::norm(c[2] - c[3])));
    const int h = static_cast<int>(std::max(cv::norm(c[0] - c[3]), cv::norm(c[1] - c[2])));
    if (w < 1 || h < 1) return {};
    const cv::Point2f dst[4] = {{0, 0},
                                {static_cast<float>(w), 0},
                                {static_cast<float>(w), static_cast<float>(h)},
                                {0, static_cast<float>(h)}};
    const cv::Point2f src[4] = {c[0], c[1], c[2], c[3]};
    cv::Mat line;
    cv::warpPerspective(picture, line, cv::getPerspectiveTransform(src, dst), cv::Size(w, h), cv::INTER_CUBIC,
                        cv::BORDER_REPLICATE);
    // A strip at least about one and a half times as tall as wide is taken as vertical and turned
    // on its side: 20x60 becomes 60x20.
    if (line.rows >= line.cols * 3 / 2) cv::rotate(line, line, cv::ROTATE_90_COUNTERCLOCKWISE);
    return line;
}

std::pair<std::string, float> ctc_greedy(const cv::Mat& scores, const std::vector<std::string>& keys) {
    std::string text;
    float sum = 0;
    int count = 0;
    int previous = -1;
    for (int t = 0; t < scores.rows; ++t) {
        cv::Point best;
        double p = 0;
        cv::minMaxLoc(scores.row(t), nullptr, &p, nullptr, &best);
        const int k = best.x;
        if (k != 0 && k != previous && static_cast<std::size_t>(k - 1) < keys.size()) {
            text += keys[static_cast<std::size_t>(k - 1)];
            sum += static_cast<float>(p);
            ++count;
        }
        // Updated for blanks too, so a blank between equal classes keeps both: 5, 5, 0, 5 yields
        // keys[4] twice, while 5, 5 yields it once.
        previous = k;
    }
    // With no characters the confidence is 0, which avoids dividing by zero.
    return {text, count ? sum / count : 0.f};
}

TextBox box_from_polygon(const std::string& text, const std::vector<cv::Point2f>& corners, cv::Point offset) {
    int min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const int x = static_cast<int>(std::trunc(corners[i].x));
        const int y = static_cast<int>(std::trunc(corners[i].y));
        // The first corner seeds the bounds, so the initial zeros don't stretch the box to the
        // origin; without corners the box has no size and sits at the offset.
        if (i == 0) {
            min_x = max_x = x;
            min_y = max_y = y;
        }
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
    }
    return {text, min_x + offset.x, min_y + offset.y, max_x - min_x, max_y - min_y};
}

}  // namespace kestrow::paddle
