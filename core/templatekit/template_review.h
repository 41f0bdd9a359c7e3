#pragma once

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core/config/document.h"
#include "core/matcher/state_detector.h"
#include "core/matcher/template_matcher.h"
#include "core/templatekit/frame_library.h"
#include "core/templatekit/template_catalog.h"

// How the templates of a profile fare on the frame library: each name's status, what a
// new crop would find and change, and detection on every labelled frame.
namespace kestrow {

enum class TemplateStatus {
    Missing,         // no picture of this name
    Present,         // a picture, and nothing wrong with it on the library
    MissedOnOwn,     // a picture, found on none of its own screen's frames
    FoundElsewhere,  // a picture found on frames labelled as another screen
};

// "缺少", "已有", "已有，但在本界面的样本上找不到", "在其他界面的样本上也找到".
std::string status_text(TemplateStatus status);
// "missing", "present", "missed_on_own", "found_elsewhere".
std::string status_key(TemplateStatus status);

struct FrameScore {
    const LabelledFrame* frame = nullptr;
    double score = 0.0;
    std::optional<cv::Point> center;  // set when found at the threshold
};

struct TemplateRow {
    const CatalogEntry* entry = nullptr;
    TemplateStatus status = TemplateStatus::Missing;
    std::vector<const LabelledFrame*> own_found;
    std::vector<const LabelledFrame*> own_missed;
    std::vector<const LabelledFrame*> elsewhere;  // frames of another label where it is found
};

// Whether a frame's label is one of the entry's states.
bool is_own_frame(const CatalogEntry& entry, const LabelledFrame& frame);

// The status of every catalog name on the library.
std::vector<TemplateRow> template_status(const TemplateMatcher& matcher, const Json& pixel_checks,
                                         const std::vector<LabelledFrame>& library);

// The template's score on every frame of the library that decoded.
std::vector<FrameScore> score_on_library(const TemplateMatcher& matcher, const std::string& name,
                                         const std::vector<LabelledFrame>& library);

struct DetectionChange {
    const LabelledFrame* frame = nullptr;
    std::string before;  // state values
    std::string after;
};

// What a candidate picture for `name` would do.
struct CropTest {
    std::string name;
    double threshold = DEFAULT_THRESHOLD;
    std::optional<FrameScore> on_current;  // on the frame it was cut from, when given
    std::vector<FrameScore> on_library;
    std::vector<const LabelledFrame*> elsewhere;  // found on frames labelled as another screen
    std::vector<const LabelledFrame*> own_missed;
    std::vector<DetectionChange> changes;  // frames whose detected state the picture changes
    // The frame pointers point into the library given to test_crop, which must outlive them.
};

// Tries `picture` (BGR or gray) as the template `name` against the current library of
// `matcher`: scores, warnings, and detection with and without it.
CropTest test_crop(const TemplateMatcher& matcher, const Json& pixel_checks, const std::string& name,
                   const cv::Mat& picture, const std::vector<LabelledFrame>& library,
                   const cv::Mat* current_frame = nullptr);

// One labelled frame's detection.
struct CheckRow {
    const LabelledFrame* frame = nullptr;
    std::string detected;                // state value; "" when the frame did not decode
    std::optional<std::string> decided;  // the template or rule that decided
    double score = 0.0;
    bool right = false;
};

std::vector<CheckRow> check_library(const TemplateMatcher& matcher, const Json& pixel_checks,
                                    const std::vector<LabelledFrame>& library);

// The frames of the library where a pixel rule holds.
std::vector<const LabelledFrame*> rule_holds_on(const PixelRule& rule,
                                                const std::vector<LabelledFrame>& library);

// A detector's verdict on one frame alone, forgetting the frames before.
GameState detect_alone(StateDetector& detector, const cv::Mat& frame);

}  // namespace kestrow
