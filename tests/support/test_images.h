#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace kestrow::test {

// Reproducible textured noise (BGR), so that template matching is not trivial.
cv::Mat noise_image(int width, int height, std::uint32_t seed);

// Gray noise, for templates and frames built directly in gray.
cv::Mat noise_gray(int width, int height, std::uint32_t seed);

// The TM_CCOEFF_NORMED score of the window of 8-bit `gray` at (x, y) under 8-bit `templ`,
// from sums in integer arithmetic: no rounding before the final division.
double exact_score(const cv::Mat& gray, const cv::Mat& templ, int x, int y);

// Copies `patch` into `frame` with its top-left corner at (x, y).
void paste(cv::Mat& frame, const cv::Mat& patch, int x, int y);

}  // namespace kestrow::test
