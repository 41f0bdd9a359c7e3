// The kit's verdicts on the frame library: each name's status, a crop's test (found on
// another screen, missed on its own, detections it changes), the library check, and a
// pixel rule tried on the library.
#include <gtest/gtest.h>

#include "core/matcher/image_io.h"
#include "core/templatekit/template_review.h"
#include "core/templatekit/template_store.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/templatekit/kit_frames.h"

namespace kestrow {
namespace {

using test::kit_frame;
using test::kit_patch;
using test::write_library_frame;

// main_menu frames show patch 1, map_screen frames patch 2, and team_enter frames show
// patch 3 and patch 1 as well (the menu's button drawn on another screen).
class Review : public ::testing::Test {
  protected:
    void SetUp() override {
        write_library_frame(frames, "main_menu", "a", menu);
        write_library_frame(frames, "map_screen", "b", map);
        write_library_frame(frames, "team_enter", "c", team);
        library = load_frame_library(frames);
        ASSERT_EQ(library.size(), 3u);
    }
    void save(const std::string& name, const cv::Mat& frame, cv::Rect rect) {
        ASSERT_TRUE(save_template(templates, name, frame, rect).saved);
    }
    const TemplateRow& row_of(const std::vector<TemplateRow>& rows, std::string_view name) {
        for (const auto& r : rows)
            if (r.entry->name == name) return r;
        throw std::runtime_error("no row");
    }

    test::TempDir dir;
    std::filesystem::path frames = dir / "frames";
    std::filesystem::path templates = dir / "templates" / "templates_cn";
    cv::Mat menu = kit_frame({{kit_patch(1), {100, 100}}});
    cv::Mat map = kit_frame({{kit_patch(2), {300, 200}}});
    cv::Mat team = kit_frame({{kit_patch(3), {50, 250}}, {kit_patch(1), {400, 60}}});
    cv::Mat elsewhere = kit_frame({{kit_patch(9), {10, 10}}});
    cv::Rect menu_rect{100, 100, 80, 40};
    std::vector<LabelledFrame> library;
};

TEST_F(Review, StatusNamesMissingPresentAndMissedOnOwn) {
    save("main_menu", menu, menu_rect);
    save("map_screen", elsewhere, {10, 10, 80, 40});  // cut from a frame of no screen in the library
    TemplateMatcher matcher(templates);
    const auto rows = template_status(matcher, Json::array(), library);
    EXPECT_EQ(rows.size(), template_catalog().size());
    EXPECT_EQ(row_of(rows, "room_event").status, TemplateStatus::Missing);
    const auto& map_row = row_of(rows, "map_screen");
    EXPECT_EQ(map_row.status, TemplateStatus::MissedOnOwn);
    ASSERT_EQ(map_row.own_missed.size(), 1u);
    EXPECT_EQ(map_row.own_missed[0]->label, "map_screen");
    EXPECT_EQ(status_key(map_row.status), "missed_on_own");
}

TEST_F(Review, ACropFoundOnTwoScreensIsFlagged) {
    save("main_menu", menu, menu_rect);
    TemplateMatcher matcher(templates);
    const auto rows = template_status(matcher, Json::array(), library);
    const auto& menu_row = row_of(rows, "main_menu");
    EXPECT_EQ(menu_row.status, TemplateStatus::FoundElsewhere);
    ASSERT_EQ(menu_row.elsewhere.size(), 1u);
    EXPECT_EQ(menu_row.elsewhere[0]->label, "team_enter");
    EXPECT_EQ(status_text(menu_row.status), "在其他界面的样本上也找到");

    // With the team screen's own picture, whose row comes first, the team frame is
    // decided before the menu's row is reached: nothing is misdetected any more.
    save("team_enter", team, {50, 250, 80, 40});
    TemplateMatcher both(templates);
    const auto fixed = template_status(both, Json::array(), library);
    EXPECT_EQ(row_of(fixed, "main_menu").status, TemplateStatus::Present);
    EXPECT_EQ(row_of(fixed, "team_enter").status, TemplateStatus::Present);
}

TEST_F(Review, ACropsTestWarnsAndListsTheDetectionsItChanges) {
    TemplateMatcher empty(templates);
    const cv::Mat crop = menu(menu_rect);
    const CropTest test = test_crop(empty, Json::array(), "main_menu", crop, library, &menu);
    ASSERT_TRUE(test.on_current);
    EXPECT_NEAR(test.on_current->score, 1.0, 1e-6);
    EXPECT_EQ(test.on_current->center, cv::Point(140, 120));
    ASSERT_EQ(test.on_library.size(), 3u);
    EXPECT_TRUE(test.on_library[0].center);   // main_menu/a
    EXPECT_FALSE(test.on_library[1].center);  // map_screen/b
    EXPECT_EQ(test.on_library[2].center, cv::Point(440, 80));
    ASSERT_EQ(test.elsewhere.size(), 1u);
    EXPECT_EQ(test.elsewhere[0]->label, "team_enter");
    EXPECT_TRUE(test.own_missed.empty());
    ASSERT_EQ(test.changes.size(), 2u);
    EXPECT_EQ(test.changes[0].frame->label, "main_menu");
    EXPECT_EQ(test.changes[0].before, "unknown");
    EXPECT_EQ(test.changes[0].after, "main_menu");
    EXPECT_EQ(test.changes[1].after, "main_menu");
    EXPECT_TRUE(empty.templates.empty()) << "the test leaves the library as it was";

    const CropTest wrong =
        test_crop(empty, Json::array(), "map_screen", elsewhere({10, 10, 80, 40}), library);
    EXPECT_FALSE(wrong.on_current);
    ASSERT_EQ(wrong.own_missed.size(), 1u);
    EXPECT_TRUE(wrong.changes.empty());
}

TEST_F(Review, TheCheckMarksEveryFrameRightOrWrong) {
    save("main_menu", menu, menu_rect);
    save("map_screen", map, {300, 200, 80, 40});
    TemplateMatcher matcher(templates);
    const auto rows = check_library(matcher, Json::array(), library);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].right);
    EXPECT_EQ(rows[0].decided, "main_menu");
    EXPECT_NEAR(rows[0].score, 1.0, 1e-6);
    EXPECT_TRUE(rows[1].right);
    EXPECT_FALSE(rows[2].right);  // the team frame is taken for the menu
    EXPECT_EQ(rows[2].detected, "main_menu");
}

TEST_F(Review, APixelRuleIsTriedOnTheLibrary) {
    const cv::Vec3b bgr = menu.at<cv::Vec3b>(120, 140);
    PixelRule rule;
    rule.state = GameState::MAIN_MENU;
    rule.mode = "all";
    rule.points = {{140.0 / test::kKitWidth, 120.0 / test::kKitHeight, {bgr[2], bgr[1], bgr[0]}, 0}};
    const auto holds = rule_holds_on(rule, library);
    ASSERT_GE(holds.size(), 1u);
    EXPECT_EQ(holds[0]->label, "main_menu");
}

}  // namespace
}  // namespace kestrow
