// The screenshot decode path: any bytes as the output of "screencap -p", and as a
// picture file. What decodes is an 8-bit, 3-channel frame with pixels, the same
// whichever way the bytes came; what doesn't gives nothing (an empty picture).

#include <cstdint>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>

#include "core/adb/adb_client.h"
#include "core/matcher/image_io.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kestrow;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::discard_logging();
    // OpenCV's decoders log every malformed picture; the target's output is for findings.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto frame = adb::decode_screencap(bytes);
    if (frame) {
        FUZZ_CHECK(!frame->empty() && frame->type() == CV_8UC3, "a screenshot is an 8-bit BGR frame");
        FUZZ_CHECK(frame->isContinuous() || frame->cols > 0, "a screenshot has pixels");
    }

    const auto path = fuzz::scratch_dir() / "screenshot.png";
    fuzz::write_bytes(path, bytes);
    const cv::Mat picture = imread_unicode(path);
    FUZZ_CHECK(picture.empty() || picture.type() == CV_8UC3, "a picture is an 8-bit BGR picture");
    FUZZ_CHECK(picture.empty() != frame.has_value(), "a file decodes as the same bytes from a device do");
    if (frame)
        FUZZ_CHECK(picture.size() == frame->size() && cv::norm(picture, *frame, cv::NORM_INF) == 0,
                   "the same bytes give the same pixels");
    return 0;
}
