#pragma once

#include <QString>

#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "core/config/document.h"
#include "core/matcher/rule_diagnosis.h"

namespace kestrow {
class ConfigManager;
}

// What the pixel debugger does off the UI thread: one grab of the game and one
// diagnosis of the frame by every pixel rule and by the full detection.
namespace kestrow::gui {

struct RuleMark {
    int x = 0;
    int y = 0;
    bool ok = false;
};

struct DiagnosisRule {
    std::string state;
    std::string mode;
    bool hit = false;
    std::vector<PointCheck> points;
};

struct Diagnosis {
    std::string state;
    std::vector<DiagnosisRule> checks;
    std::vector<RuleMark> rule_points;
};

// A frame of the selected device or game window, and whether a target was bound.
std::pair<cv::Mat, bool> grab_game_frame(ConfigManager& cfg_mgr);

// Every valid rule's verdict point by point, and the state the full detection gives.
Diagnosis diagnose_frame(ConfigManager& cfg_mgr, const cv::Mat& frame);

// The check view's HTML.
QString render_checks(const std::vector<DiagnosisRule>& checks);

}  // namespace kestrow::gui
