#include "core/ocr/simplified.h"

#include <opencc/opencc.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/config/paths.h"
#include "core/ocr/ocr_error.h"

namespace kestrow {

namespace {

// A portable program folder brings OpenCC's dictionaries in opencc/ (the Windows
// program has no system-wide data folder); elsewhere OpenCC finds its own.
std::string t2s_config() {
    const std::filesystem::path beside = BASE_DIR() / "opencc" / "t2s.json";
    std::error_code ec;
    if (std::filesystem::is_regular_file(beside, ec)) return path_to_utf8(beside);
    return "t2s.json";
}

// One converter for the process, loaded at first use and kept: loading the
// dictionaries takes longer than thousands of conversions.
class Converter {
  public:
    ~Converter() {
        if (handle_ != kInvalid) opencc_close(handle_);
    }

    std::string convert(const std::string& text) {
        std::lock_guard lock(mutex_);
        if (handle_ == kInvalid) {
            handle_ = opencc_open(t2s_config().c_str());
            if (handle_ == kInvalid)
                throw OcrError(std::string("繁简转换不可用 (OpenCC t2s): ") + opencc_error());
        }
        if (text.empty()) return text;
        char* out = opencc_convert_utf8(handle_, text.data(), text.size());
        if (!out) throw OcrError(std::string("繁简转换失败: ") + opencc_error());
        std::string result(out);
        opencc_convert_utf8_free(out);
        return result;
    }

  private:
    static inline const opencc_t kInvalid = reinterpret_cast<opencc_t>(-1);
    std::mutex mutex_;
    opencc_t handle_ = kInvalid;
};

}  // namespace

std::string to_simplified(const std::string& text) {
    static Converter converter;
    return converter.convert(text);
}

}  // namespace kestrow
