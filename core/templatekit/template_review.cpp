#include "core/templatekit/template_review.h"

#include <algorithm>
#include <map>

#include "core/matcher/image_io.h"

namespace kestrow {
namespace {

bool labelled_as(const LabelledFrame& frame, GameState state) {
    return frame.label == value(state);
}

// The template that decides each frame, and the state it gives, with `matcher`.
struct Verdict {
    GameState state = GameState::UNKNOWN;
    std::optional<std::string> decided;
    double score = 0.0;
};

Verdict verdict_of(StateDetector& detector, const cv::Mat& frame) {
    Verdict v;
    v.state = detect_alone(detector, frame);
    if (v.state != GameState::UNKNOWN) {
        v.decided = detector.last_template;
        v.score = detector.last_conf;
    }
    return v;
}

std::vector<Verdict> verdicts(const TemplateMatcher& matcher, const Json& pixel_checks,
                              const std::vector<LabelledFrame>& library) {
    StateDetector detector(matcher, pixel_checks);
    std::vector<Verdict> out;
    out.reserve(library.size());
    for (const auto& frame : library)
        out.push_back(frame.image.empty() ? Verdict{} : verdict_of(detector, frame.image));
    return out;
}

}  // namespace

std::string status_text(TemplateStatus status) {
    switch (status) {
        case TemplateStatus::Missing:
            return "缺少";
        case TemplateStatus::Present:
            return "已有";
        case TemplateStatus::MissedOnOwn:
            return "已有，但在本界面的样本上找不到";
        case TemplateStatus::FoundElsewhere:
            return "在其他界面的样本上也找到";
    }
    return "缺少";
}

std::string status_key(TemplateStatus status) {
    switch (status) {
        case TemplateStatus::Missing:
            return "missing";
        case TemplateStatus::Present:
            return "present";
        case TemplateStatus::MissedOnOwn:
            return "missed_on_own";
        case TemplateStatus::FoundElsewhere:
            return "found_elsewhere";
    }
    return "missing";
}

GameState detect_alone(StateDetector& detector, const cv::Mat& frame) {
    detector.last_state = GameState::UNKNOWN;
    detector.last_pos.reset();
    detector.last_template.reset();
    detector.last_conf = 0.0;
    detector.history.clear();
    return detector.detect(frame);
}

bool is_own_frame(const CatalogEntry& entry, const LabelledFrame& frame) {
    return std::any_of(entry.states.begin(), entry.states.end(),
                       [&](GameState s) { return labelled_as(frame, s); });
}

std::vector<TemplateRow> template_status(const TemplateMatcher& matcher, const Json& pixel_checks,
                                         const std::vector<LabelledFrame>& library) {
    // What decides each frame: a picture found on another screen's frame after an earlier
    // row decided is harmless, and one that decides it is found there. So only the own
    // frames need matching of their own.
    const std::vector<Verdict> decided = verdicts(matcher, pixel_checks, library);

    std::vector<TemplateRow> rows;
    for (const auto& entry : template_catalog()) {
        TemplateRow row;
        row.entry = &entry;
        const std::string name(entry.name);
        if (!matcher.exists(name)) {
            rows.push_back(std::move(row));
            continue;
        }
        for (std::size_t i = 0; i < library.size(); ++i) {
            const auto& frame = library[i];
            if (frame.image.empty()) continue;
            if (is_own_frame(entry, frame)) {
                const bool found =
                    decided[i].decided == name || matcher.match(frame.image, name, entry.threshold).found;
                (found ? row.own_found : row.own_missed).push_back(&frame);
            } else if (entry.decides && decided[i].decided == name) {
                row.elsewhere.push_back(&frame);
            }
        }
        if (!row.elsewhere.empty())
            row.status = TemplateStatus::FoundElsewhere;
        else if (row.own_found.empty() && !row.own_missed.empty())
            row.status = TemplateStatus::MissedOnOwn;
        else
            row.status = TemplateStatus::Present;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<FrameScore> score_on_library(const TemplateMatcher& matcher, const std::string& name,
                                         const std::vector<LabelledFrame>& library) {
    std::vector<FrameScore> out;
    const double threshold = threshold_for(name);
    for (const auto& frame : library) {
        if (frame.image.empty()) continue;
        const MatchResult m = matcher.match(frame.image, name, threshold);
        out.push_back({&frame, m.score, m.center});
    }
    return out;
}

CropTest test_crop(const TemplateMatcher& matcher, const Json& pixel_checks, const std::string& name,
                   const cv::Mat& picture, const std::vector<LabelledFrame>& library,
                   const cv::Mat* current_frame) {
    CropTest test;
    test.name = name;
    test.threshold = threshold_for(name);
    // The library as it would be with the new picture: a matcher of its own, filled
    // before its first match.
    TemplateMatcher with_crop(std::nullopt);
    with_crop.threshold = matcher.threshold;
    with_crop.templates = matcher.templates;
    with_crop.templates.insert_or_assign(name, to_gray(picture));

    if (current_frame && !current_frame->empty()) {
        const MatchResult m = with_crop.match(*current_frame, name, test.threshold);
        test.on_current = FrameScore{nullptr, m.score, m.center};
    }
    test.on_library = score_on_library(with_crop, name, library);

    const std::vector<Verdict> before = verdicts(matcher, pixel_checks, library);
    const std::vector<Verdict> after = verdicts(with_crop, pixel_checks, library);
    const CatalogEntry* entry = find_catalog_entry(name);
    std::size_t scored = 0;
    for (std::size_t i = 0; i < library.size(); ++i) {
        const auto& frame = library[i];
        if (frame.image.empty()) continue;
        const FrameScore& score = test.on_library[scored++];
        const bool found = score.center.has_value();
        const bool own = entry && is_own_frame(*entry, frame);
        if (own && !found) test.own_missed.push_back(&frame);
        if (!own && found && after[i].decided == name) test.elsewhere.push_back(&frame);
        if (before[i].state != after[i].state)
            test.changes.push_back(
                {&frame, std::string(value(before[i].state)), std::string(value(after[i].state))});
    }
    return test;
}

std::vector<CheckRow> check_library(const TemplateMatcher& matcher, const Json& pixel_checks,
                                    const std::vector<LabelledFrame>& library) {
    StateDetector detector(matcher, pixel_checks);
    std::vector<CheckRow> rows;
    for (const auto& frame : library) {
        CheckRow row;
        row.frame = &frame;
        if (!frame.image.empty()) {
            const Verdict v = verdict_of(detector, frame.image);
            row.detected = std::string(value(v.state));
            row.decided = v.decided;
            row.score = v.score;
            row.right = row.detected == frame.label;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<const LabelledFrame*> rule_holds_on(const PixelRule& rule,
                                                const std::vector<LabelledFrame>& library) {
    std::vector<const LabelledFrame*> out;
    for (const auto& frame : library)
        if (!frame.image.empty() && PixelChecker::match(frame.image, rule).hit) out.push_back(&frame);
    return out;
}

}  // namespace kestrow
