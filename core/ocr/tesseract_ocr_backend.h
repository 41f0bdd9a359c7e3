#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/ocr/ocr_backend.h"

namespace tesseract {
class TessBaseAPI;
}

namespace kestrow {

// The system recogniser on Linux (backend key "windows"): Tesseract 5 with the
// simplified and traditional Chinese models, plus the English model for short
// Latin labels ("ESC", "M") that the Chinese models misread.
//
// The two Chinese models run one after the other, not as one combined engine: the
// combined engine reads nearly every text with both, while the simplified model alone
// reads simplified text, and much traditional text, with full confidence. Only a
// block it is unsure of anywhere is read again with the traditional model, and the
// more confident reading stands.
//
// Game pictures are textured, so the frame is never handed over in colour: the
// text is separated from its background first (light text brighter than its
// surroundings, whatever their colour), which is what lets white labels on coloured
// buttons be read as well as light text on dark panels.
//
// Each text found on the frame is read on its own, as a block, which Tesseract
// reads far better than a whole sparse page; short blocks are also read with the
// English model and a confident Latin label wins.
//
// One box per text line, with the line's words joined (a blank only between Latin
// words) and the rectangle the union of its characters: Tesseract's word rectangles
// for Chinese can run over the whole line, its character rectangles do not.
class TesseractOcrBackend : public OcrBackend {
  public:
    // Throws OcrError when the models cannot be loaded.
    explicit TesseractOcrBackend(std::string lang = "zh-cn");
    ~TesseractOcrBackend() override;

    std::string name() const override { return "windows"; }
    std::vector<TextBox> scan(const cv::Mat& frame, const OcrRegion& region = std::nullopt) override;
    // Tesseract has one set of models for every tag; the tag is kept for reports.
    void set_lang(const std::string& lang) override;
    const std::string& lang() const { return lang_; }

  private:
    std::string lang_;
    std::unique_ptr<tesseract::TessBaseAPI> simplified_;
    std::unique_ptr<tesseract::TessBaseAPI> traditional_;
    std::unique_ptr<tesseract::TessBaseAPI> latin_;  // may stay empty without the model

    struct Read {
        TextBox box;      // in pixels of the page read
        float conf = 0;   // the mean of its characters' confidences
        float least = 0;  // the least confident character's
    };
    // The lines of one page (dark text on white) in Tesseract's order.
    static std::vector<Read> read_block(tesseract::TessBaseAPI& api, const cv::Mat& page, int mode);
    // A block read in Chinese: simplified first, traditional where that is unsure.
    std::vector<Read> read_chinese(const cv::Mat& page, int mode);
};

// The strokes of the text in a BGR or grey picture, white on black: light strokes
// are those clearly brighter than the average of their surroundings, so the same
// pass finds light text on dark panels and on coloured buttons; dark text counts on
// light ground. Panel outlines and rules are left out.
cv::Mat text_strokes(const cv::Mat& picture);
// The page Tesseract reads: the strokes as dark text on white.
cv::Mat text_mask(const cv::Mat& picture);
// The number of lines of text in a block's strokes.
int count_lines(const cv::Mat& strokes);
// The rectangles of separate texts among the strokes, in reading order.
std::vector<cv::Rect> text_blocks(const cv::Mat& strokes);

}  // namespace kestrow
