#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ocr/ocr_backend.h"

namespace kestrow {

// The backend keys with their display labels, in the order the pages offer them.
extern const std::vector<std::pair<std::string, std::string>> AVAILABLE_BACKENDS;

// The recogniser for `backend` ("windows", the default, or "paddle"); an unknown
// name logs a warning and gives the system recogniser. Throws OcrError when the
// chosen recogniser cannot work here (engine or models missing): there is no
// fallback from "paddle".
std::unique_ptr<OcrBackend> create_backend(const std::string& backend = "windows",
                                           const std::string& lang = "zh-cn");

// The facade the automation engine reads texts through: one backend, chosen once.
class OcrReader {
  public:
    // Builds the backend at once; throws OcrError as create_backend does.
    explicit OcrReader(std::string lang = "zh-cn", std::string backend = "windows");
    // Around a backend made elsewhere (tests, tools).
    OcrReader(std::unique_ptr<OcrBackend> backend, std::string lang = "zh-cn", std::string backend_name = "");

    std::vector<TextBox> scan(const cv::Mat& frame, const OcrRegion& region = std::nullopt);
    std::optional<cv::Point> find_text(const cv::Mat& frame, const std::string& keyword,
                                       const OcrRegion& region = std::nullopt, bool consecutive = false);
    void set_lang(const std::string& lang);

    const std::string& lang() const { return lang_; }
    const std::string& backend_name() const { return backend_name_; }
    OcrBackend& backend() { return *backend_; }

  private:
    std::string lang_;
    std::string backend_name_;
    std::unique_ptr<OcrBackend> backend_;
};

}  // namespace kestrow
