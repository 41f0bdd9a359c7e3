#include "core/ocr/windows_ocr_backend.h"

#if KESTROW_HAVE_WINRT_OCR

// The Windows Runtime side of the system recogniser: Windows.Media.Ocr with
// Windows.Globalization, Windows.Storage.Streams and Windows.Graphics.Imaging. Every
// asynchronous operation is waited for on the calling thread.
#include <winrt/Windows.Foundation.Collections.h>
#include <winrt/Windows.Foundation.h>
#include <winrt/Windows.Globalization.h>
#include <winrt/Windows.Graphics.Imaging.h>
#include <winrt/Windows.Media.Ocr.h>
#include <winrt/Windows.Storage.Streams.h>

#include <cstring>
#include <stdexcept>

namespace kestrow {

namespace {

using winrt::Windows::Globalization::Language;
using winrt::Windows::Graphics::Imaging::BitmapDecoder;
using winrt::Windows::Media::Ocr::OcrEngine;
using winrt::Windows::Storage::Streams::Buffer;
using winrt::Windows::Storage::Streams::InMemoryRandomAccessStream;

// Waiting on an asynchronous operation is allowed only in a multi-threaded apartment;
// each thread that uses the runtime joins one the first time. A thread already in a
// single-threaded apartment keeps it (the call then fails with the runtime's reason).
void join_apartment() {
    thread_local bool joined = false;
    if (joined) return;
    joined = true;
    try {
        winrt::init_apartment(winrt::apartment_type::multi_threaded);
    } catch (const winrt::hresult_error&) {
    }
}

class WinrtOcrEngine : public SystemOcrEngine {
  public:
    explicit WinrtOcrEngine(OcrEngine engine) : engine_(std::move(engine)) {}

    std::vector<SystemOcrLine> recognize(const std::vector<unsigned char>& png) override {
        join_apartment();
        try {
            // The PNG into an in-memory stream, read back as a software bitmap.
            const auto size = static_cast<uint32_t>(png.size());
            Buffer bytes(size);
            std::memcpy(bytes.data(), png.data(), png.size());
            bytes.Length(size);
            InMemoryRandomAccessStream stream;
            stream.WriteAsync(bytes).get();
            stream.Seek(0);
            const BitmapDecoder decoder = BitmapDecoder::CreateAsync(stream).get();
            const auto bitmap = decoder.GetSoftwareBitmapAsync().get();

            const auto result = engine_.RecognizeAsync(bitmap).get();
            std::vector<SystemOcrLine> lines;
            for (const auto& line : result.Lines()) {
                SystemOcrLine read{winrt::to_string(line.Text()), {}};
                for (const auto& word : line.Words()) {
                    const auto rect = word.BoundingRect();
                    read.words.push_back(
                        {winrt::to_string(word.Text()), rect.X, rect.Y, rect.Width, rect.Height});
                }
                lines.push_back(std::move(read));
            }
            return lines;
        } catch (const winrt::hresult_error& e) {
            throw std::runtime_error(winrt::to_string(e.message()));
        }
    }

  private:
    OcrEngine engine_;
};

class WinrtOcrRuntime : public SystemOcrRuntime {
  public:
    std::unique_ptr<SystemOcrEngine> try_create(const std::string& tag) override {
        join_apartment();
        try {
            OcrEngine engine = OcrEngine::TryCreateFromLanguage(Language(winrt::to_hstring(tag)));
            if (!engine) return nullptr;
            return std::make_unique<WinrtOcrEngine>(std::move(engine));
        } catch (const winrt::hresult_error&) {
            // A tag the system cannot parse is as unsupported as an unknown language.
            return nullptr;
        }
    }
};

}  // namespace

std::shared_ptr<SystemOcrRuntime> windows_ocr_runtime() {
    join_apartment();
    try {
        // Reaching the engine's statics proves the runtime and its OCR are there.
        (void)OcrEngine::AvailableRecognizerLanguages();
    } catch (const winrt::hresult_error&) {
        return nullptr;
    }
    return std::make_shared<WinrtOcrRuntime>();
}

}  // namespace kestrow

#endif
