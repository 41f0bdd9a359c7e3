#include "tests/support/test_images.h"

#include <random>

#include <opencv2/imgproc.hpp>

namespace kestrow::test {

cv::Mat noise_image(int width, int height, std::uint32_t seed) {
    cv::Mat img(height, width, CV_8UC3);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(0, 255);
    for (int y = 0; y < height; ++y) {
        auto* row = img.ptr<uchar>(y);
        for (int x = 0; x < width * 3; ++x)
            row[x] = static_cast<uchar>(dist(rng));
    }
    // A little blur gives the noise structure at more than one scale.
    cv::GaussianBlur(img, img, cv::Size(3, 3), 0.8);
    return img;
}

cv::Mat noise_gray(int width, int height, std::uint32_t seed) {
    cv::Mat gray;
    cv::cvtColor(noise_image(width, height, seed), gray, cv::COLOR_BGR2GRAY);
    return gray;
}

void paste(cv::Mat& frame, const cv::Mat& patch, int x, int y) {
    patch.copyTo(frame(cv::Rect(x, y, patch.cols, patch.rows)));
}

}  // namespace kestrow::test
