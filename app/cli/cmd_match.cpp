#include <iostream>

#include "app/cli/commands.h"
#include "core/matcher/template_matcher.h"

namespace kestrow::cli {

int cmd_match(const CliContext& ctx) {
    cv::Mat frame = ctx.read_frame(ctx.arg(0, "FRAME.png"));
    const std::string name = ctx.arg(1, "NAME");
    double threshold = 0.0;
    if (ctx.is_set("threshold")) {
        bool ok = false;
        threshold = QString::fromStdString(ctx.option("threshold")).toDouble(&ok);
        if (!ok) throw CliError{"--threshold: not a number: " + ctx.option("threshold"), 2};
    }
    TemplateMatcher matcher(ctx.templates_dir());
    if (!matcher.exists(name))
        throw CliError{"unknown template '" + name + "' in " + path_to_utf8(ctx.templates_dir())};

    if (ctx.is_set("all")) {
        auto hits = matcher.match_all(frame, name, threshold);
        if (ctx.json) {
            Json list = Json::array();
            for (const auto& h : hits)
                list.push_back(Json::array({h.score, h.cx, h.cy}));
            ctx.print_json(Json{{"hits", std::move(list)}});
        } else {
            for (const auto& h : hits)
                std::cout << fmt::format("{:.6f} {} {}\n", h.score, h.cx, h.cy);
            std::cout << hits.size() << " hits\n";
        }
        return 0;
    }
    MatchResult result = matcher.match(frame, name, threshold);
    if (ctx.json) {
        Json out = Json::object();
        out["found"] = result.found;
        out["score"] = result.score;
        out["center"] = result.center ? Json::array({result.center->x, result.center->y}) : Json(nullptr);
        ctx.print_json(out);
    } else {
        std::cout << "found: " << (result.found ? "yes" : "no") << '\n'
                  << fmt::format("score: {:.6f}\n", result.score) << "center: "
                  << (result.center ? fmt::format("{} {}", result.center->x, result.center->y)
                                    : std::string("none"))
                  << '\n';
    }
    return 0;
}

const Command kMatchCommand{.name = "match",
                            .arguments = "FRAME.png NAME",
                            .summary = "match one template",
                            .options = {{"threshold", "T", "the score a match needs"},
                                        {"all", "", "every position scoring at least the threshold"},
                                        shared::kProfile,
                                        shared::kJson},
                            .run = cmd_match};

}  // namespace kestrow::cli
