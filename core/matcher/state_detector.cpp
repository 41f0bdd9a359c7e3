#include "core/matcher/state_detector.h"

#include <chrono>

#include "core/log/log.h"
#include "core/matcher/fast_matcher.h"

namespace kestrow {

StateDetector::StateDetector(const TemplateMatcher& m, const Json& pixel_checks)
    : matcher(m), pixel_checker(pixel_checks.is_array() ? pixel_checks : Json::array()) {}

std::vector<DetectionStep> StateDetector::detection_order() const {
    std::vector<DetectionStep> order;
    order.reserve(STATE_CHECKS.size() + pixel_checker.rules.size());
    for (const auto& rule : pixel_checker.rules)
        if (!rule.before) order.push_back({&rule, {}, rule.state});
    for (const auto& row : STATE_CHECKS) {
        for (const auto& rule : pixel_checker.rules)
            if (rule.before && *rule.before == row.template_name) order.push_back({&rule, {}, rule.state});
        order.push_back({nullptr, row.template_name, row.state});
    }
    return order;
}

GameState StateDetector::detect(const cv::Mat& frame, const std::set<std::string, std::less<>>& skip_templates,
                                const std::set<GameState>& skip_pixel_states, std::vector<TraceEntry>* trace) {
    auto note = [&](const DetectionStep& step, TraceEntry::Outcome outcome, double score) {
        if (trace) trace->push_back({step, outcome, score});
    };
    // The frame-wide part of matching is done once, at the first template step.
    std::shared_ptr<const PreparedFrame> prepared;
    for (const auto& step : detection_order()) {
        if (step.rule) {
            if (skip_pixel_states.count(step.state)) {
                note(step, TraceEntry::Outcome::Skipped, 0.0);
                continue;
            }
            PixelMatch hit = PixelChecker::match(frame, *step.rule);
            if (!hit.hit) {
                note(step, TraceEntry::Outcome::Miss, 0.0);
                continue;
            }
            note(step, TraceEntry::Outcome::Hit, 1.0);
            log_debug("State: {} (pixel {})", value(step.state), step.rule->name);
            record(step.state, hit.pos, 1.0, step.rule->name);
            return step.state;
        }
        if (skip_templates.count(step.template_name)) {
            note(step, TraceEntry::Outcome::Skipped, 0.0);
            continue;
        }
        if (!matcher.exists(step.template_name)) {
            note(step, TraceEntry::Outcome::Missing, 0.0);
            continue;
        }
        if (!prepared) prepared = matcher.prepare(frame);
        // A miss's best score is only shown in a trace; without one, a miss needs
        // no exact best score.
        const double limit = threshold_for(step.template_name);
        MatchResult result;
        if (trace) {
            result = matcher.match(*prepared, step.template_name, limit);
        } else if (auto found = matcher.match_if_found(*prepared, step.template_name, limit)) {
            result = *found;
        }
        if (!result.found) {
            note(step, TraceEntry::Outcome::Miss, result.score);
            continue;
        }
        note(step, TraceEntry::Outcome::Hit, result.score);
        log_debug("State: {} (conf={:.3f})", value(step.state), result.score);
        record(step.state, result.center, result.score, std::string(step.template_name));
        return step.state;
    }
    GameState fallback = fallback_detect(frame);
    (void)fallback;
    log_debug("State: unknown");
    last_state = GameState::UNKNOWN;
    return GameState::UNKNOWN;
}

void StateDetector::record(GameState state, std::optional<cv::Point> pos, double conf, std::string template_name) {
    last_state = state;
    last_pos = pos;
    last_conf = conf;
    last_template = std::move(template_name);
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    history.emplace_back(now, state);
    while (history.size() > HISTORY_LIMIT) history.pop_front();
}

GameState StateDetector::fallback_detect(const cv::Mat&) { return GameState::UNKNOWN; }

}  // namespace kestrow
