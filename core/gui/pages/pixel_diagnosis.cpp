#include "core/gui/pages/pixel_diagnosis.h"

#include <QStringList>

#include <exception>

#include "core/config/config_manager.h"
#include "core/config/settings_table.h"
#include "core/control/controller.h"
#include "core/control/target_methods.h"
#include "core/gui/theme.h"
#include "core/matcher/game_state.h"
#include "core/matcher/pixel_rules.h"
#include "core/matcher/state_detector.h"
#include "core/matcher/template_matcher.h"
#include "core/window/target_binding.h"

namespace kestrow::gui {

std::pair<cv::Mat, bool> grab_game_frame(ConfigManager& cfg_mgr) {
    const TargetBinding target = TargetBinding::of_selection();
    const ControllerSetup setup{
        capture_for_target(*cfg_mgr.data(), target.is_device(), settings::Reader::DebugGrabber)};
    const bool bound = target.kind() != TargetBinding::Kind::NONE;
    // The controller closes its capture however this ends.
    cv::Mat frame = make_controller(target, setup)->screencap();
    return {frame, bound};
}

Diagnosis diagnose_frame(ConfigManager& cfg_mgr, const cv::Mat& frame) {
    Diagnosis result;
    auto doc = cfg_mgr.data();
    const std::optional<std::string> profile = settings::stored_text(*doc, settings::keys::TEMPLATE_PROFILE);
    const Json raw = load_pixel_checks(profile);
    PixelChecker checker(raw);
    const auto checks = check_rules(frame, checker.rules);
    for (const auto& check : checks) {
        DiagnosisRule rule;
        rule.state = std::string(value(check.rule->state));
        rule.mode = check.rule->mode;
        rule.hit = check.hit;
        rule.points = check.points;
        result.checks.push_back(std::move(rule));
    }
    for (const auto& mark : rule_points(checks))
        result.rule_points.push_back({mark.pixel.x, mark.pixel.y, mark.ok});
    try {
        TemplateMatcher matcher(cfg_mgr.profile_dir());
        StateDetector detector(matcher, raw);
        result.state = std::string(value(detector.detect(frame)));
    } catch (const std::exception& e) {
        result.state = std::string("识别失败: ") + e.what();
    }
    return result;
}

QString render_checks(const std::vector<DiagnosisRule>& checks) {
    const QString good = QLatin1String(Palette::RUNNING);
    const QString bad = QLatin1String(Palette::LOG_ERROR);
    const QString muted = QLatin1String(Palette::TEXT_MUTED);
    const QString strong = QLatin1String(Palette::TEXT_STRONG);
    if (checks.empty())
        return QStringLiteral("<span style=\"color:%1\">未加载到任何像素规则</span>").arg(muted);
    auto f4 = [](double v) { return QString::number(v, 'f', 4); };
    QString html;
    for (const auto& rule : checks) {
        html += QStringLiteral(
                    "<div style=\"margin-top:6px\"><b style=\"color:%1\">[%2]</b> "
                    "<span style=\"color:%3\">mode=%4</span> <b style=\"color:%5\">%6</b></div>")
                    .arg(strong, QString::fromStdString(rule.state).toHtmlEscaped(), muted,
                         QString::fromStdString(rule.mode).toHtmlEscaped(), rule.hit ? good : bad,
                         rule.hit ? QStringLiteral("命中") : QStringLiteral("未命中"));
        for (const auto& p : rule.points) {
            const QString pos = QStringLiteral("&nbsp;&nbsp;(%1,%2)").arg(f4(p.rx), f4(p.ry));
            if (p.oob) {
                html += QStringLiteral("<div style=\"color:%1\">%2 坐标越界</div>").arg(bad, pos);
                continue;
            }
            html += QStringLiteral(
                        "<div style=\"color:%1\">%2 期望(%3,%4,%5) 实际(%6,%7,%8) "
                        "<span style=\"color:%9\">Δ(%10,%11,%12) tol=%13 %14</span></div>")
                        .arg(muted, pos)
                        .arg(p.expected[0])
                        .arg(p.expected[1])
                        .arg(p.expected[2])
                        .arg(p.actual[0])
                        .arg(p.actual[1])
                        .arg(p.actual[2])
                        .arg(p.ok ? good : bad)
                        .arg(p.delta[0])
                        .arg(p.delta[1])
                        .arg(p.delta[2])
                        .arg(p.tol)
                        .arg(p.ok ? QStringLiteral("OK") : QStringLiteral("X"));
        }
    }
    return html;
}

}  // namespace kestrow::gui
