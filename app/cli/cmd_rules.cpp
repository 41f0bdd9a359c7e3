#include <iostream>

#include "app/cli/commands.h"
#include "core/matcher/rule_diagnosis.h"

namespace kestrow::cli {
namespace {

Json point_json(const PointCheck& p) {
    Json out = Json::object();
    out["rx"] = p.rx;
    out["ry"] = p.ry;
    out["oob"] = p.oob;
    // An out-of-bounds point ends here without colour fields, so readers must test "oob" before
    // using "ok", "expected", "actual" or "delta".
    if (p.oob) return out;
    out["ok"] = p.ok;
    out["tol"] = p.tol;
    out["expected"] = p.expected;
    out["actual"] = p.actual;
    out["delta"] = p.delta;
    return out;
}

std::string point_text(const PointCheck& p) {
    auto where = fmt::format("  ({:.4f},{:.4f})", p.rx, p.ry);
    if (p.oob) return where + " 坐标越界";
    return fmt::format("{} 期望({},{},{}) 实际({},{},{}) Δ({},{},{}) tol={} {}", where, p.expected[0],
                       p.expected[1], p.expected[2], p.actual[0], p.actual[1], p.actual[2], p.delta[0],
                       p.delta[1], p.delta[2], p.tol, p.ok ? "OK" : "X");
}

}  // namespace

int cmd_rules(const CliContext& ctx) {
    cv::Mat frame = ctx.read_frame(ctx.arg(0, "FRAME.png"));
    PixelChecker checker(load_pixel_checks(ctx.rules_profile()));
    auto checks = check_rules(frame, checker.rules);

    if (ctx.json) {
        Json rules = Json::array();
        for (const auto& c : checks) {
            Json rule = Json::object();
            rule["state"] = std::string(value(c.rule->state));
            rule["name"] = c.rule->name;
            rule["mode"] = c.rule->mode;
            rule["hit"] = c.hit;
            rule["pos"] = c.pos ? Json::array({c.pos->x, c.pos->y}) : Json(nullptr);
            Json points = Json::array();
            for (const auto& p : c.points)
                points.push_back(point_json(p));
            rule["points"] = std::move(points);
            rules.push_back(std::move(rule));
        }
        ctx.print_json(Json{{"rules", std::move(rules)}});
        return 0;
    }
    if (checks.empty()) std::cout << "未加载到任何像素规则\n";
    for (const auto& c : checks) {
        std::cout << "[" << value(c.rule->state) << "] mode=" << c.rule->mode << ' '
                  << (c.hit ? "命中" : "未命中");
        if (c.pos) std::cout << fmt::format(" @ ({}, {})", c.pos->x, c.pos->y);
        std::cout << "  " << c.rule->name << '\n';
        for (const auto& p : c.points)
            std::cout << point_text(p) << '\n';
    }
    return 0;
}

const Command kRulesCommand{.name = "rules",
                            .arguments = "FRAME.png",
                            .summary = "every pixel rule's verdict, point by point",
                            .options = {shared::kProfile, shared::kJson},
                            .run = cmd_rules};

}  // namespace kestrow::cli
