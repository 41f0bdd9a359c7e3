// kestrow-cli templates: the template kit on the command line. Status of every name,
// a crop saved from a frame (the replaced picture kept), its undo, a crop's test on
// the frame library, labelling frames and the library's detection check.
#include <iostream>
#include <sstream>

#include "app/cli/commands.h"
#include "core/matcher/image_io.h"
#include "core/templatekit/frame_library.h"
#include "core/templatekit/template_review.h"
#include "core/templatekit/template_store.h"

namespace kestrow::cli {
namespace {

std::filesystem::path library_dir(const CliContext& ctx) {
    return ctx.is_set("frames") ? path_from_utf8(ctx.option("frames")) : FRAMES_DIR();
}

std::string frame_name(const LabelledFrame& frame) {
    return frame.label + "/" + path_to_utf8(frame.path.filename());
}

Json frame_list(const std::vector<const LabelledFrame*>& frames) {
    Json out = Json::array();
    for (const auto* f : frames)
        out.push_back(frame_name(*f));
    return out;
}

std::string states_text(const CatalogEntry& entry) {
    std::string out;
    for (GameState s : entry.states)
        out += (out.empty() ? "" : ",") + std::string(value(s));
    return out;
}

cv::Rect parse_rect(const std::string& text) {
    std::vector<int> parts;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        try {
            std::size_t used = 0;
            parts.push_back(std::stoi(item, &used));
            if (used != item.size()) throw std::invalid_argument(item);
        } catch (const std::exception&) {
            throw CliError{"--rect: '" + text + "' is not X,Y,W,H in whole pixels", 2};
        }
    }
    if (parts.size() != 4) throw CliError{"--rect: '" + text + "' is not X,Y,W,H", 2};
    return {parts[0], parts[1], parts[2], parts[3]};
}

int status(const CliContext& ctx) {
    const auto library = load_frame_library(library_dir(ctx));
    TemplateMatcher matcher(ctx.templates_dir());
    const auto rows = template_status(matcher, load_pixel_checks(ctx.rules_profile()), library);
    int present = 0;
    for (const auto& row : rows)
        present += row.status != TemplateStatus::Missing;
    if (ctx.json) {
        Json list = Json::array();
        for (const auto& row : rows) {
            Json states = Json::array();
            for (GameState s : row.entry->states)
                states.push_back(std::string(value(s)));
            list.push_back({{"name", std::string(row.entry->name)},
                            {"states", states},
                            {"decides", row.entry->decides},
                            {"threshold", row.entry->threshold},
                            {"what", std::string(row.entry->what)},
                            {"status", status_key(row.status)},
                            {"own_found", frame_list(row.own_found)},
                            {"own_missed", frame_list(row.own_missed)},
                            {"elsewhere", frame_list(row.elsewhere)}});
        }
        ctx.print_json({{"present", present},
                        {"total", rows.size()},
                        {"templates_dir", path_to_utf8(ctx.templates_dir())},
                        {"frames", library.size()},
                        {"templates", list}});
        return 0;
    }
    std::cout << fmt::format("已有 {}/{}  ({}; {} labelled frames)\n", present, rows.size(),
                             path_to_utf8(ctx.templates_dir()), library.size());
    for (const auto& row : rows) {
        std::cout << fmt::format("{:<20} {:<22} {:.2f}  {}  {}", row.entry->name, states_text(*row.entry),
                                 row.entry->threshold, status_text(row.status), row.entry->what);
        if (!row.elsewhere.empty()) std::cout << "  [" << frame_list(row.elsewhere).dump() << "]";
        std::cout << '\n';
    }
    return 0;
}

void print_test(const CliContext& ctx, const CropTest& test) {
    auto score_json = [](const FrameScore& s) {
        return Json{{"score", s.score},
                    {"found", s.center.has_value()},
                    {"pos", s.center ? Json::array({s.center->x, s.center->y}) : Json(nullptr)}};
    };
    if (ctx.json) {
        Json library = Json::array();
        for (const auto& s : test.on_library) {
            Json j = score_json(s);
            j["frame"] = frame_name(*s.frame);
            library.push_back(j);
        }
        Json changes = Json::array();
        for (const auto& c : test.changes)
            changes.push_back({{"frame", frame_name(*c.frame)}, {"before", c.before}, {"after", c.after}});
        Json out = {{"name", test.name},
                    {"threshold", test.threshold},
                    {"library", library},
                    {"elsewhere", frame_list(test.elsewhere)},
                    {"own_missed", frame_list(test.own_missed)},
                    {"changes", changes}};
        if (test.on_current) out["current"] = score_json(*test.on_current);
        ctx.print_json(out);
        return;
    }
    auto line = [](const FrameScore& s) {
        return s.center ? fmt::format("{:.3f} at {},{}", s.score, s.center->x, s.center->y)
                        : fmt::format("{:.3f} (not found)", s.score);
    };
    if (test.on_current) std::cout << "current frame: " << line(*test.on_current) << '\n';
    for (const auto& s : test.on_library)
        if (s.center) std::cout << "found on " << frame_name(*s.frame) << ": " << line(s) << '\n';
    for (const auto* f : test.elsewhere)
        std::cout << "warning: decides " << frame_name(*f) << ", a frame of another screen\n";
    for (const auto* f : test.own_missed)
        std::cout << "warning: not found on " << frame_name(*f) << ", a frame of its own screen\n";
    for (const auto& c : test.changes)
        std::cout << "changes " << frame_name(*c.frame) << ": " << c.before << " -> " << c.after << '\n';
}

// Tests and prints; the test's frames live in the library loaded here.
void test_and_print(const CliContext& ctx, const std::string& name, const cv::Mat& picture,
                    const cv::Mat* frame) {
    const auto library = load_frame_library(library_dir(ctx));
    TemplateMatcher matcher(ctx.templates_dir());
    print_test(ctx,
               test_crop(matcher, load_pixel_checks(ctx.rules_profile()), name, picture, library, frame));
}

int add(const CliContext& ctx) {
    const std::string name = ctx.arg(0, "NAME");
    if (!ctx.is_set("from")) throw CliError{"missing option: --from FRAME", 2};
    if (!ctx.is_set("rect")) throw CliError{"missing option: --rect X,Y,W,H", 2};
    const cv::Mat frame = ctx.read_frame(ctx.option("from"));
    const cv::Rect rect = parse_rect(ctx.option("rect"));
    if (!find_catalog_entry(name) && !ctx.json)
        std::cerr << "kestrow-cli templates: note: '" << name
                  << "' is not a name detection or an action uses\n";
    const auto saved = save_template(ctx.templates_dir(), name, frame, rect);
    if (!saved.saved) throw CliError{saved.error};
    if (ctx.json) {
        ctx.print_json({{"saved", path_to_utf8(saved.path)},
                        {"kept", saved.kept ? Json(path_to_utf8(*saved.kept)) : Json(nullptr)}});
        return 0;
    }
    std::cout << "saved " << path_to_utf8(saved.path) << fmt::format(" ({}x{})\n", rect.width, rect.height);
    if (saved.kept) std::cout << "the replaced picture is kept as " << path_to_utf8(*saved.kept) << '\n';
    std::cout << "undo: kestrow-cli templates undo " << name << '\n';
    if (ctx.is_set("test")) test_and_print(ctx, name, frame(rect), &frame);
    return 0;
}

int undo(const CliContext& ctx) {
    const std::string name = ctx.arg(0, "NAME");
    const auto result = undo_template(ctx.templates_dir(), name);
    if (!result.undone) throw CliError{result.error};
    std::cout << (result.removed ? "removed " : "restored ") << name << '\n';
    return 0;
}

// Tries a picture, or a rectangle of a frame, as the template NAME without saving it.
int test(const CliContext& ctx) {
    const std::string name = ctx.arg(0, "NAME");
    cv::Mat frame, picture;
    if (ctx.is_set("from")) {
        frame = ctx.read_frame(ctx.option("from"));
        if (ctx.is_set("rect")) {
            std::string error;
            auto crop = crop_frame(frame, parse_rect(ctx.option("rect")), &error);
            if (!crop) throw CliError{error};
            picture = *crop;
        }
    }
    if (picture.empty()) {
        TemplateMatcher matcher(ctx.templates_dir());
        auto it = matcher.templates.find(name);
        if (it == matcher.templates.end())
            throw CliError{"no picture " + name + " (give --from FRAME --rect X,Y,W,H)"};
        picture = it->second;
    }
    test_and_print(ctx, name, picture, frame.empty() ? nullptr : &frame);
    return 0;
}

// Copies a frame into the library under a state label.
int label(const CliContext& ctx) {
    const std::string frame_path = ctx.arg(0, "FRAME");
    const std::string state = ctx.arg(1, "STATE");
    std::string error;
    auto saved = save_labelled_frame(library_dir(ctx), state, ctx.read_frame(frame_path), &error);
    if (!saved) throw CliError{error, state_from_value(state) ? 1 : 2};
    std::cout << "saved " << path_to_utf8(*saved) << '\n';
    return 0;
}

int check(const CliContext& ctx) {
    const auto dir = library_dir(ctx);
    const auto library = load_frame_library(dir);
    if (library.empty())
        throw CliError{"no labelled frames in " + path_to_utf8(dir) + " (frames/<state>/*.png)"};
    TemplateMatcher matcher(ctx.templates_dir());
    const auto rows = check_library(matcher, load_pixel_checks(ctx.rules_profile()), library);
    int wrong = 0;
    Json list = Json::array();
    for (const auto& row : rows) {
        wrong += !row.right;
        if (ctx.json) {
            list.push_back({{"frame", frame_name(*row.frame)},
                            {"label", row.frame->label},
                            {"detected", row.detected},
                            {"decided", row.decided ? Json(*row.decided) : Json(nullptr)},
                            {"score", row.score},
                            {"right", row.right}});
            continue;
        }
        std::cout << fmt::format("{:<4} {:<48} {:<20} {:<20} {:<22} {:.3f}\n", row.right ? "ok" : "FAIL",
                                 frame_name(*row.frame), row.frame->label,
                                 row.detected.empty() ? "(unreadable)" : row.detected,
                                 row.decided.value_or("-"), row.score);
    }
    if (ctx.json)
        ctx.print_json({{"frames", rows.size()}, {"wrong", wrong}, {"rows", list}});
    else
        std::cout << fmt::format("{} frames, {} detected wrong\n", rows.size(), wrong);
    return wrong ? 1 : 0;
}

// The crop's options, alike in add and test.
constexpr Option kFrom{"from", "FRAME", "the frame to crop from"};
constexpr Option kRect{"rect", "X,Y,W,H", "the rectangle to crop"};

}  // namespace

const Command kTemplatesStatusCommand{.name = "templates status",
                                      .summary =
                                          "every template name detection and the actions use, with its\n"
                                          "state, threshold, what it shows and its status in the profile",
                                      .options = {shared::kFrames, shared::kProfile, shared::kJson},
                                      .run = status};
const Command kTemplatesAddCommand{.name = "templates add",
                                   .arguments = "NAME --from FRAME --rect X,Y,W,H",
                                   .summary =
                                       "crop NAME from a frame into templates/<profile>/NAME.png; a\n"
                                       "replaced picture is kept for undo",
                                   .options = {kFrom,
                                               kRect,
                                               {"test", "", "try the crop at once"},
                                               shared::kFrames,
                                               shared::kProfile,
                                               shared::kJson},
                                   .run = add};
const Command kTemplatesUndoCommand{.name = "templates undo",
                                    .arguments = "NAME",
                                    .summary = "put back the picture the last add of NAME replaced",
                                    .options = {shared::kProfile},
                                    .run = undo};
const Command kTemplatesTestCommand{
    .name = "templates test",
    .arguments = "NAME [--from FRAME [--rect X,Y,W,H]]",
    .summary = "scores of a picture on the frame library, and what it changes",
    .options = {kFrom, kRect, shared::kFrames, shared::kProfile, shared::kJson},
    .run = test};
const Command kTemplatesLabelCommand{.name = "templates label",
                                     .arguments = "FRAME STATE",
                                     .summary = "copy a frame into the library as frames/STATE/<time>.png",
                                     .options = {shared::kFrames},
                                     .run = label};
const Command kTemplatesCheckCommand{.name = "templates check",
                                     .summary = "detection on every labelled frame; exit 1 when one is wrong",
                                     .options = {shared::kFrames, shared::kProfile, shared::kJson},
                                     .run = check};

}  // namespace kestrow::cli
