/*
 * Turns the words the system's OCR engine reports for a frame into text boxes in frame pixels. The
 * constructor and set_lang both go through init_engine, which asks the runtime for the current tag
 * and then for the fallback; scan cuts out the region, hands it over as PNG and flattens the lines
 * into words. A std::exception during a scan ends in the log and an empty result.
 */
#include "core/ocr/windows_ocr_backend.h"

#include <stdexcept>

#include <opencv2/imgcodecs.hpp>

#include "core/log/log.h"
#include "core/ocr/ocr_error.h"

namespace kestrow {

namespace {

constexpr const char* kFallbackLang = "zh-cn";

// Rectangles are real numbers in bitmap pixels; boxes hold whole pixels, cut toward
// zero before the scanned region's origin is added.
int whole(double value) {
    return static_cast<int>(value);
}

}  // namespace

WindowsOcrBackend::WindowsOcrBackend(std::string lang, std::shared_ptr<SystemOcrRuntime> runtime)
    : lang_(std::move(lang)), runtime_(std::move(runtime)) {
    if (!runtime_) throw OcrError("Windows OCR 不可用: 无法使用 Windows Runtime (Windows.Media.Ocr)");
    init_engine();
}

void WindowsOcrBackend::init_engine() {
    // Replaces the engine even when the result is null, so one made for an earlier tag is never
    // kept.
    engine_ = runtime_->try_create(lang_);
    if (engine_) {
        log_info("Windows OCR 已初始化: {}", lang_);
        return;
    }
    log_warning("Windows OCR 语言 {} 不受支持，用 zh-cn 兜底", lang_);
    // With no Chinese engine either the backend reads nothing, silently; the tag
    // stays the one that was asked for.
    engine_ = runtime_->try_create(kFallbackLang);
}

std::optional<std::string> WindowsOcrBackend::missing() const {
    // A fallback engine counts as present: nothing is missing for an unsupported tag as long as
    // zh-cn could be created.
    if (engine_) return std::nullopt;
    return "Windows OCR 没有 " + lang_ + " 或 " + kFallbackLang +
           " 的识别语言，请在 Windows 设置的“时间和语言 > 语言和区域”中添加中文(简体)语言";
}

void WindowsOcrBackend::set_lang(const std::string& lang) {
    if (lang == lang_) return;
    lang_ = lang;
    init_engine();
}

std::vector<TextBox> WindowsOcrBackend::scan(const cv::Mat& frame, const OcrRegion& region) {
    if (!engine_) return {};
    std::vector<TextBox> boxes;
    try {
        cv::Point offset;
        const cv::Mat picture = cut_region(frame, region, offset);
        std::vector<unsigned char> png;
        if (picture.empty() || !cv::imencode(".png", picture, png))
            throw std::runtime_error("the picture cannot be encoded as PNG");
        for (const SystemOcrLine& line : engine_->recognize(png)) {
            if (trim_text(line.text).empty()) continue;
            for (const SystemOcrWord& word : line.words) {
                std::string text = trim_text(word.text);
                if (text.empty()) continue;
                // Position and size are cut separately: x 12.7 and width 5.6 in a region starting
                // at 100 give x 112 and width 5.
                boxes.push_back({std::move(text), whole(word.x) + offset.x, whole(word.y) + offset.y,
                                 whole(word.width), whole(word.height)});
            }
        }
    } catch (const std::exception& e) {
        log_error("Windows OCR 识别失败: {}", e.what());
        return {};
    }
    return boxes;
}

#if !KESTROW_HAVE_WINRT_OCR
std::shared_ptr<SystemOcrRuntime> windows_ocr_runtime() {
    return nullptr;
}
#endif

}  // namespace kestrow
