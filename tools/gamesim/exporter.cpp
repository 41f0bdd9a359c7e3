#include "tools/gamesim/exporter.h"

#include <fstream>
#include <set>

#include "tools/gamesim/scene_catalog.h"
#include "tools/gamesim/scene_renderer.h"

namespace kestrow::gamesim {
namespace {

bool write_file(const std::filesystem::path& path, const std::string& bytes, std::string* error) {
    // The error code keeps create_directories from throwing. It isn't examined, because a missing
    // folder makes the stream below fail anyway.
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing comes before the test, since buffered bytes may fail to reach the disk only at this
    // point.
    out.close();
    if (!out) {
        if (error) *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// A relative position that rounds back to the same pixel.
double relative(int pixel, int size) {
    // The cast forces a division in floating point: pixel 480 of 1920 gives 0.25, where integers
    // would give 0.
    return static_cast<double>(pixel) / size;
}

cv::Rect buff_card() {
    // Position and size, not two corners: the card spans x 300 to 700 and y 260 to 700.
    return {300, 260, 400, 440};
}

}  // namespace

Json simulation_config() {
    const cv::Rect card = buff_card();
    Json cfg;
    cfg["template_profile"] = kProfile;
    cfg["game"] = {{"resolution", {kSceneWidth, kSceneHeight}},
                   {"capture_method", "adb"},
                   {"input_backend", "adb"},
                   {"mission", "zero_system"},
                   {"mode", "emulator"},
                   {"retreat_on_first_floor", false},
                   {"prevent_lock", false}};
    cfg["debug"] = {{"keep_mouse", false}};
    cfg["codex_use_btn1"] = true;
    cfg["room_priority"] = {"room_event", "room_rest", "room_battle", "room_elite"};
    // These points are whole pixels of the configured resolution, unlike the fractions used in the
    // pixel rules.
    cfg["click_points"] = {{"main_menu_zero_entry", {960, 855}},
                           {"codex_first", {450, 480}},
                           {"team_enter", {1710, 950}},
                           {"map_node_default", {1120, 500}},
                           {"buff_first_region", {card.x, card.y, card.width, card.height}}};
    cfg["click_offsets"] = Json::object();
    cfg["card_hand"] = {{"max_cards", 10}};
    cfg["combat"] = {{"max_turns_per_battle", 20},
                     {"card_play_delay", 0.5},
                     {"target_delay", 0.3},
                     {"end_turn_delay", 1.0}};
    cfg["timing"] = {{"screenshot_interval", 0.2}, {"post_click_wait", 0.3}, {"state_check_retries", 3}};
    cfg["ocr"] = {{"backend", "windows"},
                  {"keyword", kTargetBuff},
                  {"entry_keywords", {"M"}},
                  {"exit_keywords", {"ESC", "退出"}},
                  {"exit_keyword_offsets", Json::array()},
                  {"buff_region", {260, 320, 1400, 360}}};
    return cfg;
}

Json simulation_pixel_rules() {
    const FlowView view = showcase_view();
    Json rules = Json::array();
    for (const auto& id : scene_ids()) {
        const Scene scene = build_scene(id, view);
        if (scene.rules.empty()) continue;
        const cv::Mat frame = render_scene(scene);
        for (const auto& source : scene.rules) {
            Json rule;
            rule["state"] = source.state;
            rule["name"] = source.name;
            rule["mode"] = "all";
            Json points = Json::array();
            for (const auto& p : source.points) {
                const cv::Vec3b bgr = frame.at<cv::Vec3b>(p.y, p.x);
                points.push_back({{"rx", relative(p.x, kSceneWidth)},
                                  {"ry", relative(p.y, kSceneHeight)},
                                  {"rgb", {bgr[2], bgr[1], bgr[0]}},
                                  {"tol", 16}});
            }
            rule["points"] = points;
            if (source.click)
                rule["click"] = {relative(source.click->x, kSceneWidth),
                                 relative(source.click->y, kSceneHeight)};
            if (!source.before.empty()) rule["before"] = source.before;
            rules.push_back(rule);
        }
    }
    return Json{{"pixel_checks", rules}};
}

// On a failure the files already written stay in place.
bool export_program_folder(const std::filesystem::path& dir, std::string* error) {
    if (!write_file(dir / "config.json", simulation_config().dump(2, ' ', false), error)) return false;
    const FlowView view = showcase_view();
    // The name alone decides: the first scene in scene_ids() order supplies the picture, and later
    // crops with that name are passed over.
    std::set<std::string> written;
    const auto templates = dir / "templates" / kProfile;
    for (const auto& id : scene_ids()) {
        const Scene scene = build_scene(id, view);
        if (scene.crops.empty()) continue;
        const cv::Mat frame = render_scene(scene);
        for (const auto& crop : scene.crops) {
            if (!written.insert(crop.name).second) continue;  // scenes sharing a look share their crops
            // frame(crop.rect) is a view into the picture without a copy, and OpenCV throws if the
            // rectangle reaches outside it.
            const auto png = encode_png(frame(crop.rect));
            if (!write_file(templates / (crop.name + ".png"), std::string(png.begin(), png.end()), error))
                return false;
        }
    }
    // The rules sit beside the profile's folder, as templates/templates_colors/templates_cn.json.
    const auto rules = dir / "templates" / "templates_colors" / (std::string(kProfile) + ".json");
    return write_file(rules, simulation_pixel_rules().dump(2, ' ', false), error);
}

}  // namespace kestrow::gamesim
