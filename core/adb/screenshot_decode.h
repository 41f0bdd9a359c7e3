#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

// Turning what "screencap" printed into a frame, without letting a device take the
// machine's memory. A screenshot is refused before any pixel memory is taken when its
// bytes pass kMaxScreenshotBytes or its header declares a size no phone has: a PNG's
// width and height are read from its header, a raw picture's from its own.
namespace kestrow::adb {

// The most a screenshot may transfer: a 4K screen as raw RGBA is 33 MB (3840 × 2160 × 4),
// the largest picture a device honestly sends; 40 MiB leaves room for a PNG that
// compresses badly and for the raw header.
inline constexpr std::size_t kMaxScreenshotBytes = 40u << 20;
// The largest screen accepted: no side above 4096 pixels and at most 10 million pixels
// (a 4K phone, a large tablet). Anything bigger is a broken or hostile header.
inline constexpr int kMaxScreenSide = 4096;
inline constexpr long long kMaxScreenPixels = 10'000'000;

// The two ways a device hands out its screen: "screencap -p" (a PNG, encoded on the
// device) and "screencap" (raw pixels behind a small header).
enum class ScreencapFormat { Png, Raw };
const char* format_name(ScreencapFormat format);  // "png", "raw"

// What decoding gave: a frame (8-bit BGR, the device's own size), or why not. A
// refusal for size (`oversized`) is the device's fault and worth a warning; the others
// (not a picture, unsupported layout, truncated) are ordinary misses.
struct DecodedScreenshot {
    std::optional<cv::Mat> frame;
    bool oversized = false;
    std::string reason;
};

// Why a declared width × height is refused, or nothing when a phone could have it.
std::optional<std::string> refuse_screen_size(long long width, long long height);

// The PNG's declared width and height (from its IHDR chunk), or nothing when the bytes
// do not start like a PNG.
std::optional<cv::Size> png_declared_size(const std::string& bytes);

DecodedScreenshot decode_png_screenshot(const std::string& bytes);

// Raw "screencap" output: width, height and pixel format as little-endian 32-bit words,
// followed on newer Android by a fourth word, the colour space, then the rows. The
// colour space is not converted: the frame is taken as sRGB, as the PNG of the same
// screen is. Pixel formats read: RGBA_8888 (1), RGBX_8888 (2), RGB_888 (3), RGB_565 (4)
// and BGRA_8888 (5).
DecodedScreenshot decode_raw_screenshot(const std::string& bytes);

DecodedScreenshot decode_screenshot(const std::string& bytes, ScreencapFormat format);

}  // namespace kestrow::adb
