// The exported program folder against Kestrow's own recognition: every scene is
// detected as the state it stands for, on the window path (the scene as drawn) and
// on the device path (a 2400x1080 screenshot scaled back to 1920x1080), and no
// template matches a screen it was not cut from.
#include <gtest/gtest.h>

#include <cstdlib>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/matcher/pixel_rules.h"
#include "core/matcher/state_detector.h"
#include "core/matcher/template_matcher.h"
#include "tests/support/temp_dir.h"
#include "tools/gamesim/exporter.h"
#include "tools/gamesim/scene_catalog.h"
#include "tools/gamesim/scene_renderer.h"

namespace kestrow::gamesim {
namespace {

struct Case {
    std::string name;  // test name
    std::string scene;
    FlowView view;
};

FlowView rooms_only(std::vector<RoomSlot> rooms) {
    FlowView v = showcase_view();
    v.rooms = std::move(rooms);
    return v;
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const auto& id : scene_ids())
        out.push_back({id, id, showcase_view()});
    // Each room kind alone, in a slot other than the one the export cut it from.
    out.push_back({"room_select_battle_only", "room_select", rooms_only({{3, "battle"}})});
    out.push_back({"room_select_elite_only", "room_select", rooms_only({{0, "elite"}})});
    out.push_back({"room_select_event_only", "room_select", rooms_only({{1, "event"}})});
    out.push_back({"room_select_rest_only", "room_select", rooms_only({{2, "rest"}})});
    FlowView no_target = showcase_view();
    no_target.offers = {decoy_buffs()[1], decoy_buffs()[3], decoy_buffs()[4]};
    out.push_back({"season_offer_decoys_only", "season_offer", no_target});
    return out;
}

// What Kestrow sees through adb: the scene scaled to the device, sent as PNG,
// decoded and scaled back to 1920x1080 (bilinear both ways).
cv::Mat through_device(const cv::Mat& scene) {
    const auto png = encode_png(scale_to(scene, {2400, 1080}));
    cv::Mat decoded = cv::imdecode(png, cv::IMREAD_COLOR);
    cv::Mat back;
    cv::resize(decoded, back, {kSceneWidth, kSceneHeight}, 0, 0, cv::INTER_LINEAR);
    return back;
}

const Control* control_at(const Scene& scene, cv::Point p) {
    for (const auto& c : scene.controls)
        if (c.rect.contains(p)) return &c;
    return nullptr;
}

class ExportedFolder : public testing::TestWithParam<Case> {
  protected:
    static void SetUpTestSuite() {
        // ctest exports once through the command line (GAMESIM_EXPORTED names the
        // folder); run alone, the suite exports into a folder of its own.
        std::filesystem::path folder;
        if (const char* exported = std::getenv("GAMESIM_EXPORTED"); exported && *exported) {
            folder = exported;
        } else {
            dir_ = new test::TempDir();
            std::string error;
            ASSERT_TRUE(export_program_folder(dir_->path(), &error)) << error;
            folder = dir_->path();
        }
        matcher_ = new TemplateMatcher(folder / "templates" / kProfile);
        rules_ = new Json(load_pixel_checks(std::string(kProfile), folder));
    }
    static void TearDownTestSuite() {
        delete rules_;
        delete matcher_;
        delete dir_;
    }

    Scene scene() const { return build_scene(GetParam().scene, GetParam().view); }

    static test::TempDir* dir_;
    static TemplateMatcher* matcher_;
    static Json* rules_;
};

test::TempDir* ExportedFolder::dir_ = nullptr;
TemplateMatcher* ExportedFolder::matcher_ = nullptr;
Json* ExportedFolder::rules_ = nullptr;

// Detected as its state on both paths; and the position detection reports, where
// the bot clicks on most screens, falls on a control that moves the game on.
TEST_P(ExportedFolder, RecognisedAsItsStateAndClickedOnAControl) {
    const Scene s = scene();
    const cv::Mat drawn = render_scene(s);
    {
        StateDetector detector(*matcher_, *rules_);
        EXPECT_EQ(value(detector.detect(drawn)), s.state)
            << "window path, via " << detector.last_template.value_or("-");
    }
    StateDetector detector(*matcher_, *rules_);
    ASSERT_EQ(value(detector.detect(through_device(drawn))), s.state)
        << "device path, via " << detector.last_template.value_or("-");
    if (s.id == "combat" || s.id == "settle_done" || s.id == "season_claimed") return;  // no click here
    ASSERT_TRUE(detector.last_pos.has_value());
    const cv::Point p = *detector.last_pos;
    if (s.id == "event") {
        // The sweep's first click: x 1350 at the detected option's height.
        const Control* c = control_at(s, {1350, p.y});
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->target, "event_result");
        return;
    }
    if (s.id.rfind("buff_option", 0) == 0) {
        // The buff follow-up clicks x 588 at the option's height, twice.
        const Control* c = control_at(s, {588, p.y});
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(c->target.empty());
        return;
    }
    if (s.id == "combat_manual") {
        const Control* c = control_at(s, {1688, 56});  // the auto-battle switch
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->target, "combat");
        return;
    }
    if (s.id == "codex_final") {
        const Control* above = control_at(s, {p.x, p.y - 300});
        ASSERT_NE(above, nullptr);
        EXPECT_EQ(above->name, "material");
    }
    const Control* c = control_at(s, p);
    ASSERT_NE(c, nullptr) << "(" << p.x << ", " << p.y << ")";
    EXPECT_FALSE(c->target.empty()) << c->name;
}

// A template cut from one screen never reaches 0.8 on another; the screen's own
// templates hold through the device path at the thresholds the engine uses for
// them (settle_done at 0.98 ends codex synthesis; codex_btn3 is detected at 0.95).
TEST_P(ExportedFolder, TemplatesMatchOnlyTheirOwnScreen) {
    const Scene s = scene();
    std::set<std::string> own;
    for (const auto& id : scene_ids()) {
        const Scene other = build_scene(id, showcase_view());
        if (other.look == s.look)
            for (const auto& c : other.crops)
                own.insert(c.name);
    }
    const cv::Mat drawn = render_scene(s);
    // A miss needs no best score, so the cheaper found-or-not search serves here.
    const auto prepared = matcher_->prepare(drawn);
    for (const auto& [name, _] : matcher_->templates) {
        if (own.count(name)) continue;
        const auto r = matcher_->match_if_found(*prepared, name, 0.8);
        EXPECT_FALSE(r.has_value()) << name << " scores " << r->score;
    }
    const cv::Mat device = through_device(drawn);
    for (const auto& crop : s.crops) {
        const double needed = crop.name.rfind("settle_done", 0) == 0 ? 0.98 : threshold_for(crop.name);
        const MatchResult r = matcher_->match(device, crop.name, needed);
        EXPECT_TRUE(r.found) << crop.name << " scores " << r.score;
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, ExportedFolder, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(ExportedConfig, HoldsWhatARunRequiresAndTheSimulationsProfile) {
    const Json cfg = simulation_config();
    EXPECT_EQ(cfg["template_profile"], "templates_cn");
    for (const char* key : {"game", "click_points", "card_hand", "combat", "timing"})
        EXPECT_TRUE(cfg.contains(key)) << key;
    EXPECT_EQ(cfg["game"]["resolution"], Json::array({1920, 1080}));
    EXPECT_TRUE(cfg["timing"].contains("screenshot_interval"));
    EXPECT_TRUE(cfg["timing"].contains("post_click_wait"));
    // The first buff card holds the centre of the configured region.
    const auto r = cfg["click_points"]["buff_first_region"];
    const cv::Point centre(r[0].get<int>() + r[2].get<int>() / 2, r[1].get<int>() + r[3].get<int>() / 2);
    const Scene buff = build_scene("buff_select", showcase_view());
    const Control* c = control_at(buff, centre);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name, "buff_0");
}

TEST(ExportedRules, PixelRulesParseAndCombatRuleComesBeforeTheCombatTemplate) {
    const Json rules = simulation_pixel_rules();
    PixelChecker checker(rules["pixel_checks"]);
    EXPECT_EQ(checker.rules.size(), rules["pixel_checks"].size());
    const PixelRule* manual = checker.first_rule_of(GameState::COMBAT_WITHOUT_AUTO);
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(manual->before, std::optional<std::string>("combat_screen"));
    for (GameState st : {GameState::GAME_SETTLED, GameState::IN1, GameState::ESC})
        EXPECT_NE(checker.first_rule_of(st), nullptr) << value(st);
}

}  // namespace
}  // namespace kestrow::gamesim
