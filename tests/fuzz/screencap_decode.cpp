// The screenshot decode path: any bytes as the output of "screencap -p", as raw
// "screencap" output, and as a picture file. What decodes is an 8-bit, 3-channel frame
// with pixels of a phone's size; a screenshot is decoded only when it is a PNG (or raw
// rows as long as their header says), and a phone-sized PNG decodes the same whichever
// way it came.
// Decoding leaks nothing: the process's open files stay as many as at the start.

#include <cstdint>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>

#include "core/adb/adb_client.h"
#include "core/adb/screenshot_decode.h"
#include "core/matcher/image_io.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kestrow;

namespace {

int open_files() {
    int count = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::discard_logging();
    // OpenCV's decoders log every malformed picture; the target's output is for findings.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const bool png = bytes.starts_with("\x89PNG\r\n\x1a\n");
    const auto frame = adb::decode_screencap(bytes);
    const auto declared = adb::png_declared_size(bytes);
    const bool phone_sized = declared && !adb::refuse_screen_size(declared->width, declared->height);
    if (frame) {
        FUZZ_CHECK(png, "only a PNG is a screenshot");
        FUZZ_CHECK(phone_sized, "a screenshot declares a phone's size");
        FUZZ_CHECK(!frame->empty() && frame->type() == CV_8UC3, "a screenshot is an 8-bit BGR frame");
        FUZZ_CHECK(frame->size() == *declared, "a screenshot is the size its header declares");
    }

    // The same bytes as raw "screencap" output: a frame exactly as large as its header says.
    const auto raw = adb::decode_raw_screenshot(bytes);
    if (raw.frame) {
        FUZZ_CHECK(raw.frame->type() == CV_8UC3, "a raw screenshot is an 8-bit BGR frame");
        FUZZ_CHECK(!adb::refuse_screen_size(raw.frame->cols, raw.frame->rows),
                   "a raw screenshot has a phone's size");
        FUZZ_CHECK(bytes.size() >= static_cast<std::size_t>(raw.frame->cols) * raw.frame->rows * 2 + 12,
                   "a raw screenshot's rows came with it");
    }

    const auto path = fuzz::scratch_dir() / "screenshot.png";
    fuzz::write_bytes(path, bytes);
    const cv::Mat picture = imread_unicode(path);
    FUZZ_CHECK(picture.empty() || picture.type() == CV_8UC3, "a picture is an 8-bit BGR picture");
    // A picture no phone has is refused from a device, though a file may hold it.
    if (png && phone_sized) {
        FUZZ_CHECK(picture.empty() != frame.has_value(),
                   "a PNG file decodes as the same bytes from a device do");
        if (frame)
            FUZZ_CHECK(picture.size() == frame->size() && cv::norm(picture, *frame, cv::NORM_INF) == 0,
                       "the same bytes give the same pixels");
    }

    static const int files_at_start = open_files();
    static unsigned long calls = 0;
    if (++calls % 256 == 0) FUZZ_CHECK(open_files() <= files_at_start + 4, "decoding leaves no file open");
    return 0;
}
