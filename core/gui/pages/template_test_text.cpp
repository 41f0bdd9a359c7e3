#include "core/gui/pages/template_test_text.h"

#include <QString>

#include <fmt/format.h>

#include "core/config/paths.h"
#include "core/gui/theme.h"

namespace kestrow::gui {
namespace {

std::string escaped(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped().toStdString();
}

std::string line(const char* colour, const std::string& text) {
    return fmt::format("<div style=\"color:{};\">{}</div>", colour, escaped(text));
}

std::string score_text(const FrameScore& s) {
    return s.center ? fmt::format("{:.3f} @ ({}, {})", s.score, s.center->x, s.center->y)
                    : fmt::format("{:.3f} 未找到", s.score);
}

}  // namespace

std::string library_name(const LabelledFrame& frame) {
    return frame.label + "/" + path_to_utf8(frame.path.filename());
}

std::string crop_test_html(const CropTest& test) {
    std::string html;
    html += line(Palette::LOG_STATE, fmt::format("{}  阈值 {:.2f}", test.name, test.threshold));
    if (test.on_current) html += line(Palette::LOG_TEXT, "当前画面: " + score_text(*test.on_current));
    int found = 0;
    for (const auto& s : test.on_library)
        found += s.center.has_value();
    html += line(Palette::LOG_TEXT, fmt::format("样本库 {} 帧，找到 {} 帧", test.on_library.size(), found));
    for (const auto* f : test.elsewhere)
        html += line(Palette::LOG_ERROR, "⚠ 会把其他界面的样本识别错: " + library_name(*f));
    for (const auto* f : test.own_missed)
        html += line(Palette::LOG_WARNING, "⚠ 本界面的样本上找不到: " + library_name(*f));
    for (const auto& c : test.changes)
        html += line(Palette::LOG_WARNING,
                     "识别会改变: " + library_name(*c.frame) + "  " + c.before + " → " + c.after);
    if (test.elsewhere.empty() && test.own_missed.empty()) html += line(Palette::RUNNING, "✓ 没有误识别");
    for (const auto& s : test.on_library)
        html += line(s.center ? Palette::LOG_STATE : Palette::LOG_TEXT,
                     library_name(*s.frame) + "  " + score_text(s));
    return html;
}

std::string status_tooltip(const TemplateRow& row) {
    std::string out;
    auto list = [&](const char* title, const std::vector<const LabelledFrame*>& frames) {
        if (frames.empty()) return;
        out += out.empty() ? "" : "\n";
        out += title;
        for (const auto* f : frames)
            out += "\n  " + library_name(*f);
    };
    list("识别错的其他界面样本:", row.elsewhere);
    list("本界面样本上找到:", row.own_found);
    list("本界面样本上找不到:", row.own_missed);
    return out;
}

}  // namespace kestrow::gui
