#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "tools/gamesim/scene.h"

// Draws scenes: a textured, noisy background per look, then the elements with
// CJK text through QPainter (Noto CJK unless an element names its font). Needs a QGuiApplication (the
// offscreen platform will do). Drawing is deterministic: the same scene gives the same pixels.
namespace kestrow::gamesim {

// The scene as a 1920x1080 BGR picture. With `ink_boxes`, it receives one box per
// element: where the element's text was drawn (its glyphs' extent) for the kinds
// that report it (cards), empty for the others.
cv::Mat render_scene(const Scene& scene, std::vector<cv::Rect>* ink_boxes = nullptr);

// The picture scaled to a device size (bilinear), as the device's screenshot shows it.
cv::Mat scale_to(const cv::Mat& frame, cv::Size size);

// PNG bytes of a picture.
std::vector<unsigned char> encode_png(const cv::Mat& frame);

}  // namespace kestrow::gamesim
