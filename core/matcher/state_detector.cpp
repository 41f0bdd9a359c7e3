/*
 * Walks one frame through pixel rules and template rows in detection order and returns the state
 * of the first step that holds. Pixel steps are checked when the walk reaches them; template steps
 * draw their results from a SpeculativeMatches pass started at the first one that needs matching.
 * A hit goes through record, which updates the last_ fields and the history. A walk without a hit
 * sets only last_state, so position, confidence, template name and history still describe the
 * earlier hit.
 */
#include "core/matcher/state_detector.h"

#include <chrono>

#include "core/log/log.h"
#include "core/matcher/fast_matcher.h"
#include "core/matcher/speculative_matches.h"

namespace kestrow {

// Anything but a JSON array is replaced by an empty one. The matcher is kept by reference, so it
// must outlive the detector.
StateDetector::StateDetector(const TemplateMatcher& m, const Json& pixel_checks)
    : matcher(m), pixel_checker(pixel_checks.is_array() ? pixel_checks : Json::array()) {}

// The steps point into pixel_checker.rules, so the list is good only while that vector is
// unchanged. A rule whose `before` names no table row gets no step.
std::vector<DetectionStep> StateDetector::detection_order() const {
    std::vector<DetectionStep> order;
    order.reserve(STATE_CHECKS.size() + pixel_checker.rules.size());
    for (const auto& rule : pixel_checker.rules)
        if (!rule.before) order.push_back({&rule, {}, rule.state});
    // With rule A free, rule B before the second row and two rows in the table, the order is A,
    // row 1, B, row 2.
    for (const auto& row : STATE_CHECKS) {
        for (const auto& rule : pixel_checker.rules)
            if (rule.before && *rule.before == row.template_name) order.push_back({&rule, {}, rule.state});
        order.push_back({nullptr, row.template_name, row.state});
    }
    return order;
}

GameState StateDetector::detect(const cv::Mat& frame,
                                const std::set<std::string, std::less<>>& skip_templates,
                                const std::set<GameState>& skip_pixel_states,
                                std::vector<TraceEntry>* trace) {
    auto note = [&](const DetectionStep& step, TraceEntry::Outcome outcome, double score) {
        if (trace) trace->push_back({step, outcome, score});
    };
    const std::vector<DetectionStep> order = detection_order();
    // Used both to fill to_match and to walk the steps, so the n-th step that passes is
    // to_match[n]. If the two uses disagreed, a step would get another template's result.
    auto evaluated = [&](const DetectionStep& step) {
        return !step.rule && !skip_templates.count(step.template_name) && matcher.exists(step.template_name);
    };
    std::vector<std::string_view> to_match;
    for (const auto& step : order)
        if (evaluated(step)) to_match.push_back(step.template_name);

    // The frame-wide part of matching is done once, at the first template step; from
    // there the template steps may be evaluated ahead by the matcher's worker threads.
    std::shared_ptr<const PreparedFrame> prepared;
    // May run on several helper threads at once, so it only reads what it captures.
    auto evaluate = [&](std::size_t i) {
        const double limit = threshold_for(to_match[i]);
        // A miss's best score is only shown in a trace; without one, a miss needs
        // no exact best score.
        if (trace) return matcher.match(*prepared, to_match[i], limit);
        return matcher.match_if_found(*prepared, to_match[i], limit).value_or(MatchResult{});
    };
    // Declared after everything `evaluate` captures, so it is destroyed first on every return: its
    // destructor joins helpers that may still be reading the prepared frame and to_match.
    std::optional<SpeculativeMatches> pass;
    std::size_t next_match = 0;

    for (const auto& step : order) {
        if (step.rule) {
            // The skip is by state, not by rule: it drops the pixel rules of that state, while
            // template rows for the same state are still tried.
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
            // A pixel rule holds or doesn't, so its confidence is a flat 1.0, and last_template
            // receives the rule's name.
            record(step.state, hit.pos, 1.0, step.rule->name);
            return step.state;
        }
        if (!evaluated(step)) {
            // A name that is both on the skip list and not loaded is traced as Skipped. Neither
            // case advances next_match, since to_match has no entry for this step.
            note(step,
                 skip_templates.count(step.template_name) ? TraceEntry::Outcome::Skipped
                                                          : TraceEntry::Outcome::Missing,
                 0.0);
            continue;
        }
        // Built late, so a pixel hit ahead of the first template costs no frame preparation.
        // `prepared` must be set before emplace, because helpers start evaluating at once.
        if (!pass) {
            prepared = matcher.prepare(frame);
            pass.emplace(matcher.fast_matcher().worker_threads(), to_match.size(), evaluate);
        }
        const MatchResult result = pass->take(next_match++);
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

void StateDetector::record(GameState state, std::optional<cv::Point> pos, double conf,
                           std::string template_name) {
    last_state = state;
    last_pos = pos;
    last_conf = conf;
    last_template = std::move(template_name);
    // Wall-clock time, so entries can run backwards if the system clock is set back; the order of
    // the deque is the order of the hits.
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    history.emplace_back(now, state);
    // The 21st entry pushes out the oldest.
    while (history.size() > HISTORY_LIMIT)
        history.pop_front();
}

GameState StateDetector::fallback_detect(const cv::Mat&) {
    return GameState::UNKNOWN;
}

}  // namespace kestrow
