#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core/ocr/text_box.h"

// The picture-side steps of PP-OCR that are ours: sizing the detector's input, the
// DB post-processing of its probability map, cutting a text line for the recogniser
// and greedy CTC decoding of the recogniser's output.
namespace kestrow::paddle {

// Detector input size: the longest side at most `limit`, both sides multiples of 32.
cv::Size detector_size(cv::Size picture, int limit = 960);

// Corner points of the text regions in a probability map (values 0..1), scaled to a
// picture of `picture` size: threshold 0.3, box score 0.6, unclip ratio 1.5.
std::vector<std::vector<cv::Point2f>> db_boxes(const cv::Mat& probability, cv::Size picture,
                                               float threshold = 0.3f, float box_threshold = 0.6f,
                                               float unclip_ratio = 1.5f);

// The text line inside `corners`, straightened, upright.
cv::Mat crop_line(const cv::Mat& picture, const std::vector<cv::Point2f>& corners);

// Greedy CTC: the best class per step, repeats merged, blanks (class 0) dropped;
// class k is keys[k - 1]. `scores` is steps x classes. Returns the text and the
// mean probability of its characters.
std::pair<std::string, float> ctc_greedy(const cv::Mat& scores, const std::vector<std::string>& keys);

// The box of a polygon: corners cut toward zero, axis-aligned bounds, plus `offset`.
TextBox box_from_polygon(const std::string& text, const std::vector<cv::Point2f>& corners, cv::Point offset);

}  // namespace kestrow::paddle
