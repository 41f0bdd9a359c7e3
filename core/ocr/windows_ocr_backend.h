#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/ocr/ocr_backend.h"

// The Windows Runtime's OCR service is built only where the Windows SDK's C++/WinRT
// headers exist; elsewhere windows_ocr_runtime() gives nothing.
#if defined(_WIN32) && __has_include(<winrt/Windows.Media.Ocr.h>)
#define KESTROW_HAVE_WINRT_OCR 1
#else
#define KESTROW_HAVE_WINRT_OCR 0
#endif
// A Windows build without those headers (mingw-w64): its system recogniser is Tesseract.
#if defined(_WIN32) && !KESTROW_HAVE_WINRT_OCR
#define KESTROW_WINDOWS_OCR_IS_TESSERACT 1
#else
#define KESTROW_WINDOWS_OCR_IS_TESSERACT 0
#endif

namespace kestrow {

// One word of the Windows OCR engine's result; the rectangle in bitmap pixels.
struct SystemOcrWord {
    std::string text;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// One line of the result: its text and its words, in the engine's order.
struct SystemOcrLine {
    std::string text;
    std::vector<SystemOcrWord> words;
};

// An engine of the system for one language.
class SystemOcrEngine {
  public:
    virtual ~SystemOcrEngine() = default;
    // The lines read in a PNG picture, waited for on the calling thread. Throws a
    // std::exception carrying the reason when decoding or recognition fails.
    virtual std::vector<SystemOcrLine> recognize(const std::vector<unsigned char>& png) = 0;
};

// The system's OCR service (Windows.Media.Ocr and its companions).
class SystemOcrRuntime {
  public:
    virtual ~SystemOcrRuntime() = default;
    // An engine for the language tag; null when the system cannot recognise it.
    virtual std::unique_ptr<SystemOcrEngine> try_create(const std::string& tag) = 0;
};

// The Windows Runtime's OCR service, or null where this build has none (no Windows
// SDK C++/WinRT headers, or not Windows) or the runtime cannot be reached.
std::shared_ptr<SystemOcrRuntime> windows_ocr_runtime();

// The default recogniser on Windows (backend key "windows"): one box per recognised
// word. For Chinese the engine usually reports each character as a word of its own,
// which the consecutive-character search of find_text is there for.
class WindowsOcrBackend : public OcrBackend {
  public:
    // Throws OcrError when `runtime` is null (the Windows Runtime is not available).
    WindowsOcrBackend(std::string lang, std::shared_ptr<SystemOcrRuntime> runtime);

    std::string name() const override { return "windows"; }
    std::vector<TextBox> scan(const cv::Mat& frame, const OcrRegion& region = std::nullopt) override;
    // A different tag creates the engine again; the same tag changes nothing.
    void set_lang(const std::string& lang) override;

    const std::string& lang() const { return lang_; }
    bool has_engine() const { return engine_ != nullptr; }
    // Without an engine (no Chinese recognition installed) every scan is empty.
    std::optional<std::string> missing() const override;

  private:
    void init_engine();

    std::string lang_;
    std::shared_ptr<SystemOcrRuntime> runtime_;
    std::unique_ptr<SystemOcrEngine> engine_;
};

}  // namespace kestrow
