#include "core/ocr/paddle_ocr_backend.h"

#include "core/config/paths.h"
#include "core/log/log.h"
#include "core/ocr/ocr_error.h"

namespace kestrow {

class PaddleEngine {};

std::filesystem::path PaddleOcrBackend::engine_dir() {
    return BASE_DIR() / "ocr_engine";
}

PaddleOcrBackend::PaddleOcrBackend(std::string lang) : lang_(std::move(lang)) {
    throw OcrError(std::string(kEngineName) + " 未安装 (" + path_to_utf8(engine_dir()) +
                   ")，请运行 scripts/install-deps --ocr");
}

PaddleOcrBackend::~PaddleOcrBackend() = default;

std::vector<TextBox> PaddleOcrBackend::scan(const cv::Mat&, const OcrRegion&) {
    return {};
}

}  // namespace kestrow
