#include "core/ocr/ocr_reader.h"

#include <algorithm>
#include <cctype>

#include "core/config/method_name.h"
#include "core/log/log.h"
#include "core/ocr/paddle_ocr_backend.h"

#include "core/ocr/tesseract_ocr_backend.h"
#include "core/ocr/windows_ocr_backend.h"

namespace kestrow {

const std::vector<std::pair<std::string, std::string>> AVAILABLE_BACKENDS = OCR_METHODS.labels();

// The deep-learning engine's label names it as its own messages do.
static_assert(OCR_METHODS.rows[1].method == OcrMethod::PADDLE &&
              OCR_METHODS.rows[1].label.starts_with(PaddleOcrBackend::kEngineName));

std::unique_ptr<OcrBackend> create_backend(const std::string& backend, const std::string& lang) {
    const std::string name = OCR_METHODS.normalize(backend);
    if (name == "paddle") {
        std::string lower = lang;
        for (auto& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return std::make_unique<PaddleOcrBackend>(lower.rfind("zh", 0) == 0 ? "ch" : "en");
    }
    if (name != "windows") log_warning("未知 OCR 后端 '{}'，回退到 windows", backend);
    // The system's own engine where this build has it (Windows with the SDK's C++/WinRT
    // headers), Tesseract everywhere else.
    if (KESTROW_HAVE_WINRT_OCR) return std::make_unique<WindowsOcrBackend>(lang, windows_ocr_runtime());
    if (KESTROW_WINDOWS_OCR_IS_TESSERACT) log_info("此版本没有 Windows.Media.Ocr，系统 OCR 使用 Tesseract");
    return std::make_unique<TesseractOcrBackend>(lang);
}

// Members are initialised in the order the class declares them. backend_ must stay declared last,
// since it is built from the two strings already moved into place. backend_name_ keeps the
// caller's spelling, even for an unknown name that fell back.
OcrReader::OcrReader(std::string lang, std::string backend)
    : lang_(std::move(lang)),
      backend_name_(std::move(backend)),
      backend_(create_backend(backend_name_, lang_)) {}

// `backend` must not be null: an empty name is filled in from it, and later calls go straight
// through it.
OcrReader::OcrReader(std::unique_ptr<OcrBackend> backend, std::string lang, std::string backend_name)
    : lang_(std::move(lang)), backend_name_(std::move(backend_name)), backend_(std::move(backend)) {
    if (backend_name_.empty()) backend_name_ = backend_->name();
}

std::vector<TextBox> OcrReader::scan(const cv::Mat& frame, const OcrRegion& region) {
    return backend_->scan(frame, region);
}

std::optional<cv::Point> OcrReader::find_text(const cv::Mat& frame, const std::string& keyword,
                                              const OcrRegion& region, bool consecutive) {
    return backend_->find_text(frame, keyword, region, consecutive);
}

void OcrReader::set_lang(const std::string& lang) {
    lang_ = lang;
    backend_->set_lang(lang);
}

}  // namespace kestrow
