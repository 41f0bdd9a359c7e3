#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "tools/gamesim/scene.h"

// Draws scenes: a textured, noisy background per look, then the elements with
// Noto CJK text through QPainter. Needs a QGuiApplication (the offscreen platform
// will do). Drawing is deterministic: the same scene gives the same pixels.
namespace kestrow::gamesim {

// The scene as a 1920x1080 BGR picture.
cv::Mat render_scene(const Scene& scene);

// The picture scaled to a device size (bilinear), as the device's screenshot shows it.
cv::Mat scale_to(const cv::Mat& frame, cv::Size size);

// PNG bytes of a picture.
std::vector<unsigned char> encode_png(const cv::Mat& frame);

}  // namespace kestrow::gamesim
