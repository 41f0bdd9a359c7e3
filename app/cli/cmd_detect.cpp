#include <iostream>

#include "app/cli/commands.h"
#include "core/matcher/state_detector.h"

namespace kestrow::cli {
namespace {

const char* outcome_name(TraceEntry::Outcome outcome) {
    switch (outcome) {
        case TraceEntry::Outcome::Skipped:
            return "skipped";
        case TraceEntry::Outcome::Missing:
            return "missing";
        case TraceEntry::Outcome::Miss:
            return "miss";
        case TraceEntry::Outcome::Hit:
            return "hit";
    }
    return "miss";
}

Json point_json(const std::optional<cv::Point>& p) { return p ? Json::array({p->x, p->y}) : Json(nullptr); }

}  // namespace

int cmd_detect(const CliContext& ctx) {
    cv::Mat frame = ctx.read_frame(ctx.arg(0, "FRAME.png"));
    std::set<std::string, std::less<>> skip_templates;
    for (auto& name : ctx.values("skip-template")) skip_templates.insert(name);
    std::set<GameState> skip_states;
    for (auto& v : ctx.values("skip-pixel-state")) {
        auto state = state_from_value(v);
        if (!state) throw CliError{"--skip-pixel-state: '" + v + "' is not a state value", 2};
        skip_states.insert(*state);
    }

    TemplateMatcher matcher(ctx.templates_dir());
    StateDetector detector(matcher, load_pixel_checks(ctx.rules_profile()));
    std::vector<TraceEntry> trace;
    GameState state = detector.detect(frame, skip_templates, skip_states, ctx.is_set("trace") ? &trace : nullptr);

    if (ctx.json) {
        Json out = Json::object();
        out["state"] = std::string(value(state));
        out["pos"] = point_json(detector.last_pos);
        out["template"] = detector.last_template ? Json(*detector.last_template) : Json(nullptr);
        out["conf"] = detector.last_conf;
        if (ctx.is_set("trace")) {
            Json steps = Json::array();
            for (const auto& t : trace) {
                Json step = Json::object();
                step["kind"] = t.step.rule ? "pixel" : "template";
                step["name"] = t.step.rule ? t.step.rule->name : std::string(t.step.template_name);
                step["state"] = std::string(value(t.step.state));
                step["outcome"] = outcome_name(t.outcome);
                step["score"] = t.score;
                steps.push_back(std::move(step));
            }
            out["trace"] = std::move(steps);
        }
        ctx.print_json(out);
        return 0;
    }
    if (ctx.is_set("trace")) {
        for (const auto& t : trace) {
            std::cout << (t.step.rule ? "pixel    " : "template ")
                      << (t.step.rule ? t.step.rule->name : std::string(t.step.template_name)) << " -> "
                      << value(t.step.state) << "  " << outcome_name(t.outcome);
            if (!t.step.rule && t.outcome != TraceEntry::Outcome::Missing &&
                t.outcome != TraceEntry::Outcome::Skipped)
                std::cout << fmt::format(" {:.4f}", t.score);
            std::cout << '\n';
        }
    }
    std::cout << "state: " << value(state) << '\n';
    std::cout << "pos: " << (detector.last_pos ? fmt::format("{} {}", detector.last_pos->x, detector.last_pos->y)
                                               : std::string("none"))
              << '\n';
    std::cout << "template: " << detector.last_template.value_or("none") << '\n';
    std::cout << fmt::format("conf: {}\n", detector.last_conf);
    return 0;
}

}  // namespace kestrow::cli
