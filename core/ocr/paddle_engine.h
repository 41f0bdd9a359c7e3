#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace kestrow {

// One recognised text line of the deep-learning engine: its corner points in
// picture pixels and its text with the mean character probability.
struct PaddleLine {
    std::vector<cv::Point2f> corners;
    std::string text;
    float confidence = 0;
};

// PP-OCRv4 detection and recognition on ONNX Runtime, which is loaded from
// `dir` at run time (dlopen / LoadLibrary): the program neither links it nor needs it
// unless this engine is chosen. One thread per session.
class PaddleEngine {
  public:
    // Throws OcrError when the runtime, a model or the keys cannot be loaded.
    explicit PaddleEngine(const std::filesystem::path& dir);
    ~PaddleEngine();
    PaddleEngine(const PaddleEngine&) = delete;
    PaddleEngine& operator=(const PaddleEngine&) = delete;

    // The text lines of a BGR picture, in reading order. Throws on a runtime error.
    std::vector<PaddleLine> recognise(const cv::Mat& picture);

    // Whether the runtime and the models are where `dir` says.
    static bool installed(const std::filesystem::path& dir);
    // The names of the runtime, model and key files that `dir` lacks.
    static std::vector<std::string> missing_files(const std::filesystem::path& dir);

  private:
    struct Runtime;
    std::unique_ptr<Runtime> rt_;
    std::vector<std::string> keys_;
};

}  // namespace kestrow
