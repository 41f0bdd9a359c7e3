#include <chrono>
#include <iostream>

#include "app/cli/commands.h"
#include "core/matcher/state_detector.h"

namespace kestrow::cli {
namespace {

// Without a default case a compiler can warn about a new enumerator that has no name here; the
// last return covers values outside the enumeration.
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

Json point_json(const std::optional<cv::Point>& p) {
    return p ? Json::array({p->x, p->y}) : Json(nullptr);
}

// Forgets the previous frame's match, so each frame of a batch is reported on its own.
void reset_record(StateDetector& detector) {
    // The printers take these fields from the detector and not from detect()'s return value, so a
    // leftover could be shown as the next frame's match.
    detector.last_state = GameState::UNKNOWN;
    detector.last_pos.reset();
    detector.last_template.reset();
    detector.last_conf = 0.0;
    detector.history.clear();
}

// Call it after detect() and before the next reset_record(). A null trace leaves the "trace" key
// out, while an empty one gives an empty array.
Json result_json(const StateDetector& detector, GameState state, const std::vector<TraceEntry>* trace) {
    Json out = Json::object();
    out["state"] = std::string(value(state));
    out["pos"] = point_json(detector.last_pos);
    out["template"] = detector.last_template ? Json(*detector.last_template) : Json(nullptr);
    out["conf"] = detector.last_conf;
    if (trace) {
        Json steps = Json::array();
        for (const auto& t : *trace) {
            Json step = Json::object();
            // A set rule pointer marks a pixel step; template_name is read only when it is null.
            step["kind"] = t.step.rule ? "pixel" : "template";
            step["name"] = t.step.rule ? t.step.rule->name : std::string(t.step.template_name);
            step["state"] = std::string(value(t.step.state));
            step["outcome"] = outcome_name(t.outcome);
            step["score"] = t.score;
            steps.push_back(std::move(step));
        }
        out["trace"] = std::move(steps);
    }
    return out;
}

void print_text(const StateDetector& detector, GameState state, const std::vector<TraceEntry>* trace) {
    if (trace) {
        for (const auto& t : *trace) {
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
    std::cout << "pos: "
              << (detector.last_pos ? fmt::format("{} {}", detector.last_pos->x, detector.last_pos->y)
                                    : std::string("none"))
              << '\n';
    std::cout << "template: " << detector.last_template.value_or("none") << '\n';
    // The same text as the JSON output gives the real: 1.0, 0.0, 0.9876543.
    std::cout << "conf: " << Json(detector.last_conf).dump() << '\n';
}

}  // namespace

// Detects the state of each frame given, with one template library loaded once.
int cmd_detect(const CliContext& ctx) {
    std::vector<std::string> frames;
    for (int i = 0; i < ctx.args.size(); ++i)
        frames.push_back(ctx.args[i].toStdString());
    if (frames.empty()) throw CliError{"missing argument: FRAME.png", 2};
    std::set<std::string, std::less<>> skip_templates;
    for (auto& name : ctx.values("skip-template"))
        skip_templates.insert(name);
    std::set<GameState> skip_states;
    for (auto& v : ctx.values("skip-pixel-state")) {
        auto state = state_from_value(v);
        if (!state) throw CliError{"--skip-pixel-state: '" + v + "' is not a state value", 2};
        skip_states.insert(*state);
    }
    const bool tracing = ctx.is_set("trace");
    const bool timing = ctx.is_set("timing");
    const bool several = frames.size() > 1;

    // A single bad frame fails before the library is loaded.
    cv::Mat first = ctx.read_frame(frames.front());
    TemplateMatcher matcher(ctx.templates_dir());
    StateDetector detector(matcher, load_pixel_checks(ctx.rules_profile()));

    int status = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        cv::Mat frame;
        if (i == 0) {
            frame = std::move(first);
        } else {
            try {
                frame = ctx.read_frame(frames[i]);
            } catch (const CliError& e) {
                std::cerr << "kestrow-cli detect: " << e.message << '\n';
                status = 1;
                continue;
            }
        }
        reset_record(detector);
        std::vector<TraceEntry> trace;
        const auto started = std::chrono::steady_clock::now();
        GameState state = detector.detect(frame, skip_templates, skip_states, tracing ? &trace : nullptr);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();

        if (ctx.json) {
            Json out = result_json(detector, state, tracing ? &trace : nullptr);
            if (several) out["frame"] = frames[i];
            if (timing) out["ms"] = ms;
            ctx.print_json(out);
            continue;
        }
        if (several) std::cout << (i ? "\n" : "") << "frame: " << frames[i] << '\n';
        print_text(detector, state, tracing ? &trace : nullptr);
        if (timing) std::cout << fmt::format("ms: {:.1f}\n", ms);
    }
    return status;
}

const Command kDetectCommand{
    .name = "detect",
    .arguments = "FRAME.png...",
    .summary = "the state detection gives for each frame (one library load)",
    .options = {{"trace", "", "list every step tried, with its score"},
                {"timing", "", "add the milliseconds of each detection pass"},
                {"skip-template", "NAME", "skip a template (repeatable)"},
                {"skip-pixel-state", "V", "skip pixel rules of a state value (repeatable)"},
                shared::kProfile,
                shared::kJson},
    .run = cmd_detect};

}  // namespace kestrow::cli
