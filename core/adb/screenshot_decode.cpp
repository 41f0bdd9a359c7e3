#include "core/adb/screenshot_decode.h"

#include <cstdint>

#include <fmt/format.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace kestrow::adb {

namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

std::uint32_t big_endian_word(const std::string& bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
    };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

std::uint32_t little_endian_word(const std::string& bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
    };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

DecodedScreenshot miss(std::string reason) {
    return DecodedScreenshot{std::nullopt, false, std::move(reason)};
}

DecodedScreenshot too_big(std::string reason) {
    return DecodedScreenshot{std::nullopt, true, std::move(reason)};
}

// One raw pixel format: its bytes per pixel and the conversion to BGR.
struct RawLayout {
    int bytes_per_pixel;
    int mat_type;
    int conversion;
};

std::optional<RawLayout> raw_layout(std::uint32_t format) {
    switch (format) {
        case 1:  // RGBA_8888
        case 2:  // RGBX_8888
            return RawLayout{4, CV_8UC4, cv::COLOR_RGBA2BGR};
        case 3:  // RGB_888
            return RawLayout{3, CV_8UC3, cv::COLOR_RGB2BGR};
        case 4:  // RGB_565: red in the high bits, which OpenCV calls BGR565
            return RawLayout{2, CV_8UC2, cv::COLOR_BGR5652BGR};
        case 5:  // BGRA_8888
            return RawLayout{4, CV_8UC4, cv::COLOR_BGRA2BGR};
        default:
            return std::nullopt;
    }
}

}  // namespace

const char* format_name(ScreencapFormat format) {
    return format == ScreencapFormat::Raw ? "raw" : "png";
}

std::optional<std::string> refuse_screen_size(long long width, long long height) {
    if (width <= 0 || height <= 0) return fmt::format("尺寸 {}×{} 无效", width, height);
    if (width > kMaxScreenSide || height > kMaxScreenSide || width * height > kMaxScreenPixels)
        return fmt::format("尺寸 {}×{} 超出手机屏幕的上限 (每边 {} 像素, 共 {} 万像素)", width, height,
                           kMaxScreenSide, kMaxScreenPixels / 10'000);
    return std::nullopt;
}

std::optional<cv::Size> png_declared_size(const std::string& bytes) {
    // Signature, then the IHDR chunk: length, "IHDR", width, height (big-endian).
    if (!bytes.starts_with(kPngSignature) || bytes.size() < 24 || bytes.compare(12, 4, "IHDR") != 0)
        return std::nullopt;
    const std::uint32_t width = big_endian_word(bytes, 16);
    const std::uint32_t height = big_endian_word(bytes, 20);
    if (width > INT32_MAX || height > INT32_MAX) return cv::Size(INT32_MAX, INT32_MAX);
    return cv::Size(static_cast<int>(width), static_cast<int>(height));
}

DecodedScreenshot decode_png_screenshot(const std::string& bytes) {
    // Only a PNG is decoded: OpenCV reads some other formats through a temporary file
    // and leaks its descriptor when the header is broken (an HDR picture's, 4.6), one
    // per screenshot of a device that prints such bytes.
    const auto declared = png_declared_size(bytes);
    if (!declared) return miss("不是 PNG 图片");
    if (auto refusal = refuse_screen_size(declared->width, declared->height)) return too_big(*refusal);
    cv::Mat frame;
    try {
        const cv::Mat encoded(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data()));
        frame = cv::imdecode(encoded, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        frame.release();
    }
    if (frame.empty()) return miss("PNG 解码失败");
    return DecodedScreenshot{frame, false, {}};
}

DecodedScreenshot decode_raw_screenshot(const std::string& bytes) {
    if (bytes.size() < 12) return miss("原始截图不足 12 字节");
    const long long width = little_endian_word(bytes, 0);
    const long long height = little_endian_word(bytes, 4);
    const std::uint32_t format = little_endian_word(bytes, 8);
    if (auto refusal = refuse_screen_size(width, height)) return too_big(*refusal);
    const auto layout = raw_layout(format);
    if (!layout) return miss(fmt::format("原始截图的像素格式 {} 不支持", format));
    const auto pixels = static_cast<std::size_t>(width * height * layout->bytes_per_pixel);
    // The header has three words, or four with the colour space; the rows fill the rest.
    std::size_t header = 0;
    if (bytes.size() == 12 + pixels)
        header = 12;
    else if (bytes.size() == 16 + pixels)
        header = 16;
    else
        return miss(fmt::format("原始截图长度 {} 与尺寸 {}×{} 不符", bytes.size(), width, height));
    cv::Mat frame;
    try {
        const cv::Mat rows(static_cast<int>(height), static_cast<int>(width), layout->mat_type,
                           const_cast<char*>(bytes.data() + header));
        cv::cvtColor(rows, frame, layout->conversion);
    } catch (const cv::Exception&) {
        return miss("原始截图转换失败");
    }
    return DecodedScreenshot{frame, false, {}};
}

DecodedScreenshot decode_screenshot(const std::string& bytes, ScreencapFormat format) {
    return format == ScreencapFormat::Raw ? decode_raw_screenshot(bytes) : decode_png_screenshot(bytes);
}

}  // namespace kestrow::adb
