#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/ocr/ocr_backend.h"

namespace kestrow {

class PaddleEngine;

// The optional deep-learning recogniser (backend key "paddle"): PP-OCRv4 text
// detection and recognition run by ONNX Runtime, which is loaded at run time from
// the program folder's engine folder, so the program neither links nor ships it.
// One box per text line.
class PaddleOcrBackend : public OcrBackend {
  public:
    static constexpr const char* kEngineName = "PaddleOCR";

    // `lang` is "ch" or "en". Throws OcrError when the engine or its models are not
    // installed (the message names the command that installs them) or cannot load.
    explicit PaddleOcrBackend(std::string lang = "ch");
    ~PaddleOcrBackend() override;

    std::string name() const override { return "paddle"; }
    std::vector<TextBox> scan(const cv::Mat& frame, const OcrRegion& region = std::nullopt) override;

    // Where the engine and models are looked for: `<program folder>/ocr_engine`.
    static std::filesystem::path engine_dir();

  private:
    std::string lang_;
    std::unique_ptr<PaddleEngine> engine_;
};

}  // namespace kestrow
