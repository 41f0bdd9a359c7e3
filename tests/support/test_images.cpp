#include "tests/support/test_images.h"

#include <cmath>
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

double exact_score(const cv::Mat& gray, const cv::Mat& templ, int x, int y) {
    std::int64_t products = 0, window = 0, templ_sum = 0, window_sq = 0;
    for (int j = 0; j < templ.rows; ++j)
        for (int i = 0; i < templ.cols; ++i) {
            const int t = templ.at<uchar>(j, i), w = gray.at<uchar>(y + j, x + i);
            products += t * w;
            window += w;
            window_sq += w * w;
            templ_sum += t;
        }
    std::int64_t templ_sq = 0;
    for (int j = 0; j < templ.rows; ++j)
        for (int i = 0; i < templ.cols; ++i)
            templ_sq += templ.at<uchar>(j, i) * templ.at<uchar>(j, i);
    const double n = static_cast<double>(templ.total());
    const double num = static_cast<double>(products) - static_cast<double>(window) * templ_sum / n;
    const double wv = static_cast<double>(window_sq) - static_cast<double>(window) * window / n;
    const double tv = static_cast<double>(templ_sq) - static_cast<double>(templ_sum) * templ_sum / n;
    return num / std::sqrt(wv * tv);
}

}  // namespace kestrow::test
