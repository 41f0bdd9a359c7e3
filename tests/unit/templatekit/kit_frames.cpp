#include "tests/unit/templatekit/kit_frames.h"

#include <gtest/gtest.h>

#include "core/matcher/image_io.h"

namespace kestrow::test {

cv::Mat kit_patch(int seed, cv::Size size) {
    cv::Mat patch(size, CV_8UC3);
    cv::RNG rng(static_cast<std::uint64_t>(seed) * 7919 + 13);
    rng.fill(patch, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
    return patch;
}

cv::Mat kit_frame(const std::vector<std::pair<cv::Mat, cv::Point>>& patches, int background_seed) {
    cv::Mat frame = kit_patch(background_seed, {kKitWidth, kKitHeight});
    for (const auto& [patch, at] : patches)
        patch.copyTo(frame(cv::Rect(at, patch.size())));
    return frame;
}

void write_library_frame(const std::filesystem::path& dir, const std::string& label, const std::string& name,
                         const cv::Mat& frame) {
    std::filesystem::create_directories(dir / label);
    ASSERT_TRUE(imwrite_unicode(dir / label / (name + ".png"), frame));
}

}  // namespace kestrow::test
