#pragma once

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core/ocr/text_box.h"

namespace kestrow {

// A rectangle [x, y, w, h] in frame pixels; nothing (or an empty one) is the whole frame.
using OcrRegion = std::optional<cv::Rect>;

// The base of every text recogniser. A recogniser catches its own recognition
// errors, logs them and returns no boxes; only construction may fail (OcrError).
class OcrBackend {
  public:
    virtual ~OcrBackend() = default;

    virtual std::string name() const { return "base"; }

    // The boxes read in `frame` (or in `region` of it), in the recogniser's order.
    virtual std::vector<TextBox> scan(const cv::Mat& frame, const OcrRegion& region = std::nullopt) = 0;

    // Switches the recognition language; the base ignores it.
    virtual void set_lang(const std::string& lang);

    // What this recogniser lacks to read anything, with how to install it, when it
    // was built without failing but would find no text on any frame; else nothing.
    virtual std::optional<std::string> missing() const { return std::nullopt; }

    // The centre of the first box containing `keyword`, a box whose whole text it is
    // first (box_containing); with `consecutive`, also of the first run of
    // single-character boxes (in (y, x) order) spelling it.
    std::optional<cv::Point> find_text(const cv::Mat& frame, const std::string& keyword,
                                       const OcrRegion& region = std::nullopt, bool consecutive = false);
};

// The keyword search of find_text over boxes already read (shared with tools).
std::optional<cv::Point> find_in_boxes(const std::vector<TextBox>& boxes, const std::string& keyword,
                                       bool consecutive);

// The part of `frame` that `region` covers, cut at the frame's edges, and its origin.
// A region starting left of or above the frame is cut there too, and its origin is
// the clipped corner so boxes still land where they were read.
cv::Mat cut_region(const cv::Mat& frame, const OcrRegion& region, cv::Point& offset);

// The UTF-8 text split into its characters (code points), each as UTF-8.
std::vector<std::string> utf8_chars(const std::string& text);

// `text` without surrounding white space (ASCII blanks and the ideographic space).
std::string trim_text(const std::string& text);

}  // namespace kestrow
