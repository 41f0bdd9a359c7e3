#pragma once

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <opencv2/core.hpp>

#include "core/matcher/game_state.h"
#include "core/matcher/pixel_rules.h"
#include "core/matcher/template_matcher.h"

namespace kestrow {

inline constexpr std::size_t HISTORY_LIMIT = 20;

// One step of the detection order: a template row or a pixel rule.
struct DetectionStep {
    const PixelRule* rule = nullptr;  // a pixel step when set
    std::string_view template_name;   // a template step otherwise
    GameState state = GameState::UNKNOWN;
};

// What one step scored during a traced detection.
struct TraceEntry {
    DetectionStep step;
    enum class Outcome { Skipped, Missing, Miss, Hit } outcome = Outcome::Miss;
    double score = 0.0;
};

// Decides which game state a frame shows by walking templates and pixel rules in
// detection order, and remembers the last match. Belongs to the thread that built it.
class StateDetector {
  public:
    // `pixel_checks` is the raw list from load_pixel_checks.
    StateDetector(const TemplateMatcher& matcher, const Json& pixel_checks = Json::array());

    const TemplateMatcher& matcher;
    PixelChecker pixel_checker;

    GameState last_state = GameState::UNKNOWN;
    std::optional<cv::Point> last_pos;
    std::optional<std::string> last_template;
    double last_conf = 0.0;
    std::deque<std::pair<double, GameState>> history;  // (seconds since the epoch, state), oldest first

    GameState detect(const cv::Mat& frame, const std::set<std::string, std::less<>>& skip_templates = {},
                     const std::set<GameState>& skip_pixel_states = {},
                     std::vector<TraceEntry>* trace = nullptr);

    const std::vector<PixelRule>& pixel_checks() const { return pixel_checker.rules; }

    void record(GameState state, std::optional<cv::Point> pos, double conf, std::string template_name);

    GameState fallback_detect(const cv::Mat& frame);

    // The detection order: rules without "before" first, then each table row preceded
    // by the rules placed before its template.
    std::vector<DetectionStep> detection_order() const;
};

}  // namespace kestrow
