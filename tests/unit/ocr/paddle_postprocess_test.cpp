#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "core/ocr/paddle_postprocess.h"

namespace kestrow::paddle {
namespace {

TEST(PaddlePostprocess, TiltedLineGivesItsAxisAlignedBounds) {
    const std::vector<cv::Point2f> corners = {
        {10.6f, 20.2f}, {110.9f, 25.0f}, {110.0f, 45.7f}, {9.8f, 40.1f}};
    EXPECT_EQ(box_from_polygon("移除", corners, {0, 0}), (TextBox{"移除", 9, 20, 101, 25}));
    EXPECT_EQ(box_from_polygon("移除", corners, {100, 300}), (TextBox{"移除", 109, 320, 101, 25}));
}

TEST(PaddlePostprocess, DetectorSizeIsBoundedAndAMultipleOf32) {
    EXPECT_EQ(detector_size({1920, 1080}), cv::Size(960, 544));
    EXPECT_EQ(detector_size({420, 100}), cv::Size(416, 96));
    EXPECT_EQ(detector_size({10, 10}), cv::Size(32, 32));
}

TEST(PaddlePostprocess, GreedyCtcMergesRepeatsAndDropsBlanks) {
    const std::vector<std::string> keys = {"移", "除", "2"};
    // steps: 移 移 blank 除 除 blank 2 2 ; class 0 is the blank
    const int classes[] = {1, 1, 0, 2, 2, 0, 3, 3, 0, 1};
    cv::Mat scores = cv::Mat::zeros(10, 4, CV_32F);
    for (int t = 0; t < 10; ++t)
        scores.at<float>(t, classes[t]) = 0.9f;
    const auto [text, confidence] = ctc_greedy(scores, keys);
    EXPECT_EQ(text, "移除2移");
    EXPECT_FLOAT_EQ(confidence, 0.9f);
    EXPECT_EQ(ctc_greedy(cv::Mat::zeros(3, 4, CV_32F), keys).first, "");
}

TEST(PaddlePostprocess, DbBoxesFindATextKernelAndGrowIt) {
    cv::Mat prob = cv::Mat::zeros(64, 128, CV_32F);
    prob(cv::Rect(20, 20, 60, 10)).setTo(0.9f);
    prob(cv::Rect(100, 50, 2, 2)).setTo(0.9f);  // too small to be text
    const auto boxes = db_boxes(prob, cv::Size(256, 128));
    ASSERT_EQ(boxes.size(), 1u);
    const cv::Rect r = cv::boundingRect(boxes[0]);
    // Grown around the kernel (40..160 x 40..60 in picture pixels).
    EXPECT_LT(r.x, 40);
    EXPECT_GT(r.x + r.width, 158);
    EXPECT_LT(r.y, 40);
    EXPECT_GT(r.y + r.height, 58);
}

}  // namespace
}  // namespace kestrow::paddle
