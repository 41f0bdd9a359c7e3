/*
 * Runs pixel rules on a frame and keeps the details of each point beside the verdict. check_rules
 * takes the hit and position from PixelChecker::match and the details from check_point, which
 * match also uses, so the two agree; rule_points then flattens the points of rules that hit.
 */
#include "core/matcher/rule_diagnosis.h"

namespace kestrow {

std::vector<RuleCheck> check_rules(const cv::Mat& frame, const std::vector<PixelRule>& rules) {
    std::vector<RuleCheck> checks;
    checks.reserve(rules.size());
    for (const auto& rule : rules) {
        RuleCheck check;
        // Points into the caller's vector, which must outlive the checks and not reallocate.
        check.rule = &rule;
        PixelMatch m = PixelChecker::match(frame, rule);
        check.hit = m.hit;
        check.pos = m.pos;
        for (const auto& point : rule.points) {
            PointVerdict verdict = check_point(frame, point);
            PointCheck pc;
            pc.rx = point.rx;
            pc.ry = point.ry;
            pc.oob = !verdict.pixel.has_value();
            // A point outside the frame gets only its relative position and the flag; the other
            // fields keep their defaults.
            if (!pc.oob) {
                pc.ok = verdict.ok;
                pc.tol = point.tol;
                pc.expected = point.rgb;
                pc.actual = verdict.actual;
                pc.delta = verdict.delta;
                pc.pixel = *verdict.pixel;
            }
            check.points.push_back(pc);
        }
        checks.push_back(std::move(check));
    }
    return checks;
}

std::vector<RulePoint> rule_points(const std::vector<RuleCheck>& checks) {
    std::vector<RulePoint> points;
    for (const auto& check : checks) {
        if (!check.hit) continue;
        // An "any" rule can hit with failed points, which are kept with their `ok` value.
        for (const auto& p : check.points)
            if (!p.oob) points.push_back({p.pixel, p.ok});
    }
    return points;
}

}  // namespace kestrow
