/*
 * Puts the Paddle engine behind the common OCR backend interface. Construction checks the engine
 * folder and then loads the engine, throwing if files are missing, so scans run only on an object
 * that has one. A scan cuts the region out of the frame, lets the engine read its lines and turns
 * each line's polygon into a box shifted by the region's offset. Standard exceptions during a scan
 * are logged and give an empty list.
 */
#include "core/ocr/paddle_ocr_backend.h"

#include "core/config/paths.h"
#include "core/log/log.h"
#include "core/ocr/ocr_error.h"
#include "core/ocr/paddle_engine.h"
#include "core/ocr/paddle_postprocess.h"

namespace kestrow {

std::filesystem::path PaddleOcrBackend::engine_dir() {
    return BASE_DIR() / "ocr_engine";
}

PaddleOcrBackend::PaddleOcrBackend(std::string lang) : lang_(std::move(lang)) {
    const auto dir = engine_dir();
    if (const auto missing = PaddleEngine::missing_files(dir); !missing.empty()) {
        std::string names;
        for (const auto& f : missing)
            names += (names.empty() ? "" : ", ") + f;
        throw OcrError(std::string(kEngineName) + " 未安装 (" + path_to_utf8(dir) + " 中缺少 " + names +
                       ")，请运行 scripts/install-deps --ocr");
    }
    engine_ = std::make_unique<PaddleEngine>(dir);
    log_info("{} 已初始化: {}", kEngineName, lang_);
}

// Defined here because deleting the engine through unique_ptr needs the complete PaddleEngine
// type, which the header only declares.
PaddleOcrBackend::~PaddleOcrBackend() = default;

std::vector<TextBox> PaddleOcrBackend::scan(const cv::Mat& frame, const OcrRegion& region) {
    try {
        cv::Point offset;
        const cv::Mat part = cut_region(frame, region, offset);
        if (part.empty()) return {};
        std::vector<TextBox> boxes;
        for (const auto& line : engine_->recognise(part)) {
            const std::string text = trim_text(line.text);
            if (text.empty()) continue;
            boxes.push_back(paddle::box_from_polygon(text, line.corners, offset));
        }
        return boxes;
    } catch (const std::exception& e) {
        log_error("{} 识别失败: {}", kEngineName, e.what());
        return {};
    }
}

}  // namespace kestrow
