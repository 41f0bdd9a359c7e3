#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/ocr/ocr_backend.h"

namespace kestrow::test {

// Hands out one scripted list of boxes per scan, then no boxes; `lacks` is what
// missing() reports (a recogniser that would read nothing).
class ScriptedReaderBackend : public OcrBackend {
  public:
    explicit ScriptedReaderBackend(std::deque<std::vector<TextBox>>* script,
                                   std::optional<std::string> lacks = std::nullopt)
        : script_(script), lacks_(std::move(lacks)) {}
    std::optional<std::string> missing() const override { return lacks_; }
    std::vector<TextBox> scan(const cv::Mat&, const OcrRegion&) override {
        if (script_->empty()) return {};
        auto boxes = script_->front();
        script_->pop_front();
        return boxes;
    }

  private:
    std::deque<std::vector<TextBox>>* script_;
    std::optional<std::string> lacks_;
};

}  // namespace kestrow::test
