#include "core/gui/pages/pixel_library_trial.h"

#include <QString>

#include <map>

#include <fmt/format.h>

#include "core/gui/theme.h"
#include "core/templatekit/template_review.h"

namespace kestrow::gui {

PixelRule rule_from_samples(const std::string& state, const std::vector<PixelSample>& samples) {
    PixelRule rule;
    rule.state = state_from_value(state).value_or(GameState::UNKNOWN);
    rule.name = "trial:" + state;
    rule.mode = "all";
    for (const auto& s : samples)
        rule.points.push_back({s.rx, s.ry, {s.rgb[0], s.rgb[1], s.rgb[2]}, DEFAULT_PIXEL_TOL});
    return rule;
}

std::vector<TrialLine> try_rule_on_library(const PixelRule& rule, const std::string& state,
                                           const std::vector<LabelledFrame>& library) {
    std::map<std::string, TrialLine> by_label;
    for (const auto& frame : library) {
        if (frame.image.empty()) continue;
        auto& line = by_label[frame.label];
        line.label = frame.label;
        line.own = frame.label == state;
        ++line.frames;
    }
    for (const auto* frame : rule_holds_on(rule, library))
        ++by_label[frame->label].holds;
    std::vector<TrialLine> out;
    for (auto& [label, line] : by_label)
        out.push_back(line);
    return out;
}

std::string trial_html(const std::vector<TrialLine>& lines, const std::string& state) {
    if (lines.empty()) return "<div>样本库为空：先在任一调试页「保存为样本」</div>";
    std::string html =
        fmt::format("<div style=\"color:{};\">规则 [{}] 在样本库上：</div>", Palette::LOG_STATE,
                    QString::fromStdString(state).toHtmlEscaped().toStdString());
    for (const auto& line : lines) {
        if (line.holds == 0 && !line.own) continue;
        const bool bad = line.own ? line.holds < line.frames : line.holds > 0;
        html += fmt::format("<div style=\"color:{};\">{} {}: {}/{} 帧成立</div>",
                            bad ? Palette::LOG_ERROR : Palette::RUNNING, bad ? "✗" : "✓",
                            QString::fromStdString(line.label).toHtmlEscaped().toStdString(), line.holds,
                            line.frames);
    }
    return html;
}

}  // namespace kestrow::gui
