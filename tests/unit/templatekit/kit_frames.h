#pragma once

#include <filesystem>

#include <opencv2/core.hpp>

// Small frames for the kit's tests: a fixed noise background with textured patches, so
// that each patch is found only where it was pasted.
namespace kestrow::test {

inline constexpr int kKitWidth = 640;
inline constexpr int kKitHeight = 360;

// A patch of `size` with its own texture (one per seed).
cv::Mat kit_patch(int seed, cv::Size size = {80, 40});

// The background with `patch` pasted at each of `at` (top-left corners).
cv::Mat kit_frame(const std::vector<std::pair<cv::Mat, cv::Point>>& patches, int background_seed = 7);

// Writes `frame` as <dir>/<label>/<name>.png.
void write_library_frame(const std::filesystem::path& dir, const std::string& label, const std::string& name,
                         const cv::Mat& frame);

}  // namespace kestrow::test
