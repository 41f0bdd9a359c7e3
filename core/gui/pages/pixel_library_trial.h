#pragma once

#include <string>
#include <vector>

#include "core/gui/pages/pixel_export.h"
#include "core/matcher/pixel_rules.h"
#include "core/templatekit/frame_library.h"

// A pixel rule being written, tried on the frame library: the frames where it holds,
// by label, so that a rule that would also hold on another screen shows at once.
namespace kestrow::gui {

struct TrialLine {
    std::string label;
    int holds = 0;
    int frames = 0;
    bool own = false;  // the label is the rule's state
};

// The samples as the export writes them ("all" of the points, the default tolerance).
PixelRule rule_from_samples(const std::string& state, const std::vector<PixelSample>& samples);

// One line per label of the library, in label order.
std::vector<TrialLine> try_rule_on_library(const PixelRule& rule, const std::string& state,
                                           const std::vector<LabelledFrame>& library);

// The check view's HTML of a trial.
std::string trial_html(const std::vector<TrialLine>& lines, const std::string& state);

}  // namespace kestrow::gui
