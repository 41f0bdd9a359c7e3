// Saving a crop as a template: written through memory (a folder with Chinese
// characters), the replaced picture kept outside the template folder, one-step undo,
// and refusals that leave the folder as it was.
#include <gtest/gtest.h>

#include "core/config/paths.h"
#include "core/matcher/image_io.h"
#include "core/matcher/template_matcher.h"
#include "core/templatekit/frame_library.h"
#include "core/templatekit/template_store.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/templatekit/kit_frames.h"

namespace kestrow {
namespace {

using test::kit_frame;
using test::kit_patch;
using test::TempDir;

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

class TemplateStore : public ::testing::Test {
  protected:
    TempDir dir;
    std::filesystem::path base = dir / "程序 文件夹";
    std::filesystem::path templates = base / "templates" / "templates_cn";
    cv::Mat first = kit_frame({{kit_patch(1), {100, 100}}});
    cv::Mat second = kit_frame({{kit_patch(2), {100, 100}}});
    cv::Rect rect{100, 100, 80, 40};
};

TEST_F(TemplateStore, SavesTheCropThroughAChineseFolder) {
    const auto saved = save_template(templates, "main_menu", first, rect);
    ASSERT_TRUE(saved.saved) << saved.error;
    EXPECT_EQ(saved.path, templates / "main_menu.png");
    EXPECT_FALSE(saved.kept);
    EXPECT_TRUE(same_pixels(imread_unicode(saved.path), first(rect)));
    // Only the picture lies in the template folder: the matcher loads it and nothing else.
    TemplateMatcher matcher(templates);
    EXPECT_EQ(matcher.templates.size(), 1u);
    EXPECT_TRUE(matcher.exists("main_menu"));
}

TEST_F(TemplateStore, ReplacingKeepsTheOldPictureAndUndoRestoresIt) {
    ASSERT_TRUE(save_template(templates, "main_menu", first, rect).saved);
    const auto replaced = save_template(templates, "main_menu", second, rect);
    ASSERT_TRUE(replaced.saved) << replaced.error;
    ASSERT_TRUE(replaced.kept);
    EXPECT_EQ(*replaced.kept, base / "replaced_templates" / "templates_cn" / "main_menu.png");
    EXPECT_TRUE(same_pixels(imread_unicode(*replaced.kept), first(rect)));
    EXPECT_TRUE(same_pixels(imread_unicode(templates / "main_menu.png"), second(rect)));
    EXPECT_EQ(TemplateMatcher(templates).templates.size(), 1u) << "the kept picture is not loaded";

    ASSERT_TRUE(can_undo(templates, "main_menu"));
    const auto undone = undo_template(templates, "main_menu");
    ASSERT_TRUE(undone.undone) << undone.error;
    EXPECT_FALSE(undone.removed);
    EXPECT_TRUE(same_pixels(imread_unicode(templates / "main_menu.png"), first(rect)));
    EXPECT_FALSE(can_undo(templates, "main_menu"));
    EXPECT_FALSE(undo_template(templates, "main_menu").undone);
}

TEST_F(TemplateStore, UndoOfAFirstPictureRemovesIt) {
    ASSERT_TRUE(save_template(templates, "room_event", first, rect).saved);
    const auto undone = undo_template(templates, "room_event");
    ASSERT_TRUE(undone.undone) << undone.error;
    EXPECT_TRUE(undone.removed);
    EXPECT_FALSE(std::filesystem::exists(templates / "room_event.png"));
}

TEST_F(TemplateStore, APictureWithAnotherSuffixIsReplacedAndRestoredToo) {
    std::filesystem::create_directories(templates);
    ASSERT_TRUE(
        imwrite_unicode(templates / "confirm.jpg", first(rect)));  // PNG bytes; the name is what counts
    const auto saved = save_template(templates, "confirm", second, rect);
    ASSERT_TRUE(saved.saved) << saved.error;
    EXPECT_FALSE(std::filesystem::exists(templates / "confirm.jpg")) << "two pictures of one name";
    ASSERT_TRUE(undo_template(templates, "confirm").undone);
    EXPECT_TRUE(std::filesystem::exists(templates / "confirm.jpg"));
    EXPECT_FALSE(std::filesystem::exists(templates / "confirm.png"));
}

TEST_F(TemplateStore, RefusalsWriteNothing) {
    struct Case {
        std::string name;
        cv::Rect rect;
        const char* why;
    };
    const Case cases[] = {{"../escape", rect, "no template name"},
                          {"main_menu", {600, 340, 80, 40}, "not inside"},
                          {"main_menu", {-1, 0, 10, 10}, "not inside"},
                          {"main_menu", {0, 0, 1, 1}, "smaller than 2x2"}};
    for (const auto& c : cases) {
        const auto saved = save_template(templates, c.name, first, c.rect);
        EXPECT_FALSE(saved.saved) << c.name;
        EXPECT_NE(saved.error.find(c.why), std::string::npos) << saved.error;
    }
    EXPECT_FALSE(save_template(templates, "main_menu", cv::Mat(), rect).saved);
    EXPECT_FALSE(std::filesystem::exists(templates / "main_menu.png"));
    EXPECT_FALSE(std::filesystem::exists(base / "escape.png"));
}

TEST(FrameLibrary, LabelledFramesAreSavedByStateAndLoadedInOrder) {
    TempDir dir;
    const auto frames = dir / "帧库";
    const cv::Mat a = kit_frame({{kit_patch(1), {10, 10}}});
    std::string error;
    const auto first = save_labelled_frame(frames, "main_menu", a, &error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(first->parent_path(), frames / "main_menu");
    const auto again = save_labelled_frame(frames, "main_menu", a, &error);
    ASSERT_TRUE(again);
    EXPECT_NE(*first, *again) << "a second frame in the same millisecond gets a name of its own";
    ASSERT_TRUE(save_labelled_frame(frames, "map_screen", a, &error));
    EXPECT_FALSE(save_labelled_frame(frames, "../elsewhere", a, &error));
    EXPECT_NE(error.find("not a state value"), std::string::npos);
    EXPECT_FALSE(save_labelled_frame(frames, "no_such_state", a, &error));
    std::filesystem::create_directories(frames / "main_menu");
    const auto loaded = load_frame_library(frames);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0].label, "main_menu");
    EXPECT_EQ(loaded[2].label, "map_screen");
    EXPECT_TRUE(same_pixels(loaded[0].image, a));
}

TEST(FrameLibrary, AnUnreadableFileIsListedWithoutAPicture) {
    TempDir dir;
    dir.write("frames/main_menu/broken.png", "not a picture");
    dir.write("frames/main_menu/notes.txt", "ignored");
    const auto loaded = load_frame_library(dir / "frames");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(loaded[0].image.empty());
}

}  // namespace
}  // namespace kestrow
