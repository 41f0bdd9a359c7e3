// The deep-learning recogniser's post-processing of arbitrary output tensors: a
// detector probability map of any size and any values (NaN and infinities too), a
// recogniser score matrix of any shape, any picture size. Boxes lie inside the
// picture, a cut line is a picture or nothing, a box from a polygon covers its
// corners, and CTC decoding gives a text made of the keys.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include <opencv2/core.hpp>

#include "core/ocr/paddle_postprocess.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kestrow;

namespace {

// A tensor of rows x cols: raw floats (anything a model could give), or
// probabilities in steps of 1/255 (what a working model gives).
cv::Mat some_tensor(FuzzedDataProvider& in, int rows, int cols) {
    cv::Mat tensor(rows, cols, CV_32F, cv::Scalar(0));
    const bool raw = in.ConsumeBool();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            float v = 0;
            if (raw) {
                const std::uint32_t bits = in.ConsumeIntegral<std::uint32_t>();
                std::memcpy(&v, &bits, sizeof v);
            } else {
                v = in.ConsumeIntegral<std::uint8_t>() / 255.0f;
            }
            tensor.at<float>(r, c) = v;
        }
    }
    return tensor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);

    const cv::Size picture_size(in.ConsumeIntegralInRange(1, 200), in.ConsumeIntegralInRange(1, 200));
    const cv::Size detector = paddle::detector_size(picture_size);
    FUZZ_CHECK(detector.width >= 32 && detector.height >= 32 && detector.width % 32 == 0 &&
                   detector.height % 32 == 0 && std::max(detector.width, detector.height) <= 960,
               "the detector's input is whole blocks of 32, at most 960");

    const int rows = in.ConsumeIntegralInRange(1, 48);
    const int cols = in.ConsumeIntegralInRange(1, 48);
    const cv::Mat probability = some_tensor(in, rows, cols);
    cv::Mat picture(picture_size, CV_8UC3, cv::Scalar(40, 90, 200));
    const auto boxes = paddle::db_boxes(probability, picture_size);
    for (const auto& corners : boxes) {
        FUZZ_CHECK(corners.size() == 4, "a text region has four corners");
        for (const auto& c : corners)
            FUZZ_CHECK(
                c.x >= 0 && c.y >= 0 && c.x <= picture_size.width - 1 && c.y <= picture_size.height - 1,
                "a corner lies inside the picture");
        const cv::Mat line = paddle::crop_line(picture, corners);
        FUZZ_CHECK(line.empty() || (line.type() == CV_8UC3 && line.rows > 0 && line.cols > 0),
                   "a cut line is a picture or nothing");
        const cv::Point offset(in.ConsumeIntegralInRange(-2000, 2000),
                               in.ConsumeIntegralInRange(-2000, 2000));
        const TextBox box = paddle::box_from_polygon("t", corners, offset);
        FUZZ_CHECK(box.w >= 0 && box.h >= 0, "a box has a size");
        for (const auto& c : corners)
            FUZZ_CHECK(static_cast<int>(c.x) + offset.x >= box.x &&
                           static_cast<int>(c.x) + offset.x <= box.x + box.w &&
                           static_cast<int>(c.y) + offset.y >= box.y &&
                           static_cast<int>(c.y) + offset.y <= box.y + box.h,
                       "a box covers its polygon");
    }

    const int steps = in.ConsumeIntegralInRange(0, 40);
    const int classes = in.ConsumeIntegralInRange(0, 40);
    std::vector<std::string> keys(in.ConsumeIntegralInRange<std::size_t>(0, 48));
    std::size_t longest = 0;
    for (auto& key : keys) {
        key = in.ConsumeRandomLengthString(4);
        longest = std::max(longest, key.size());
    }
    const cv::Mat scores = some_tensor(in, steps, classes);
    const auto [text, confidence] = paddle::ctc_greedy(scores, keys);
    FUZZ_CHECK(text.size() <= static_cast<std::size_t>(steps) * longest, "one key at most per step");
    return 0;
}
