#pragma once

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core/matcher/pixel_rules.h"

// Every pixel rule's verdict on a frame, point by point: what the pixel debugger
// shows and what the command-line companion prints.
namespace kestrow {

struct PointCheck {
    double rx = 0.0;
    double ry = 0.0;
    bool oob = false;  // outside the frame: only rx, ry and oob are meaningful
    bool ok = false;
    long long tol = 0;
    std::array<long long, 3> expected{};
    std::array<int, 3> actual{};
    std::array<long long, 3> delta{};
    cv::Point pixel;  // the frame pixel, when inside
};

struct RuleCheck {
    const PixelRule* rule = nullptr;
    bool hit = false;
    std::optional<cv::Point> pos;  // the position the rule reports on a hit
    std::vector<PointCheck> points;
};

std::vector<RuleCheck> check_rules(const cv::Mat& frame, const std::vector<PixelRule>& rules);

// The in-frame points of every rule that holds, each with its own verdict.
struct RulePoint {
    cv::Point pixel;
    bool ok;
};
std::vector<RulePoint> rule_points(const std::vector<RuleCheck>& checks);

}  // namespace kestrow
