// The Debug page's template tab on the offscreen platform: the rectangle drag in frame
// pixels, the list of names with its count, a crop's preview and save, and the pixel
// tab's samples and rule trial on the frame library.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest/QTest>

#include "core/config/config_manager.h"
#include "core/gui/pages/clickable_image_view.h"
#include "core/gui/pages/debug_page.h"
#include "core/gui/pages/pixel_debug_tab.h"
#include "core/gui/pages/pixel_library_trial.h"
#include "core/gui/pages/templates_tab.h"
#include "core/matcher/image_io.h"
#include "core/templatekit/frame_library.h"
#include "tests/gui/gui_fixtures.h"

#include <fstream>

namespace kestrow::gui {
namespace {

using test::ProgramFolder;

cv::Mat textured(int w, int h, int seed) {
    cv::Mat m(h, w, CV_8UC3);
    cv::RNG rng(static_cast<std::uint64_t>(seed));
    rng.fill(m, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
    return m;
}

TEST(ImageView, ADragInRectangleModeSelectsFramePixelsAndSamplesNothing) {
    ClickableImageView view;
    view.resize(1280, 800);  // a 640x360 frame at twice its size, 40 pixels down
    view.set_frame(cv::Mat(360, 640, CV_8UC3, cv::Scalar(1, 2, 3)));
    view.set_rect_mode(true);
    std::vector<QRect> rects;
    int clicks = 0;
    QObject::connect(&view, &ClickableImageView::rectSelected, [&](QRect r) { rects.push_back(r); });
    QObject::connect(&view, &ClickableImageView::pointClicked,
                     [&](double, double, int, int, int) { ++clicks; });
    // Points in the middle of a frame pixel's two-by-two square of the view.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(601, 441));  // frame (300, 200)
    QTest::mouseMove(&view, QPoint(400, 300));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(201, 241));  // frame (100, 100): dragged up-left
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], QRect(QPoint(100, 100), QPoint(300, 200)));
    EXPECT_EQ(rects[0].size(), QSize(201, 101)) << "both corner pixels belong to it";
    EXPECT_EQ(view.selection(), rects[0]);
    EXPECT_EQ(clicks, 0);
    // A press in the band above the picture starts nothing.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(300, 10));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(400, 200));
    EXPECT_EQ(rects.size(), 1u);
    // A new frame forgets the selection.
    view.set_frame(cv::Mat(360, 640, CV_8UC3, cv::Scalar(0, 0, 0)));
    EXPECT_FALSE(view.selection());
}

TEST(TemplatesTab, ListsEveryNameAndSavesACropShownAtOneToOne) {
    ProgramFolder folder;
    ConfigManager cfg;
    DebugPage page(cfg);
    TemplatesTab& tab = *page.templates_tab();
    EXPECT_EQ(tab.table()->rowCount(), 77);
    EXPECT_EQ(tab.table()->item(0, 0)->text(), QStringLiteral("retreat"));
    ASSERT_TRUE(test::wait_until([&] { return !tab.busy(); }, 60000));
    EXPECT_EQ(tab.count_label()->text(), QStringLiteral("已有 0/77"));
    EXPECT_EQ(tab.table()->item(0, 1)->text(), QStringLiteral("缺少"));
    EXPECT_FALSE(tab.save_button()->isEnabled());

    const cv::Mat frame = textured(640, 360, 3);
    tab.show_frame(frame, QStringLiteral("测试"));
    tab.set_crop_rect(QRect(600, 300, 80, 80));  // past the frame's edge
    EXPECT_TRUE(tab.preview()->pixmap().isNull());
    EXPECT_FALSE(tab.save_button()->isEnabled());
    tab.select_name(QStringLiteral("main_menu"));
    tab.set_crop_rect(QRect(100, 50, 120, 60));
    EXPECT_EQ(tab.preview()->pixmap().size(), QSize(120, 60));
    ASSERT_TRUE(tab.save_button()->isEnabled());
    ASSERT_TRUE(test::wait_until([&] { return !tab.busy(); }, 60000));
    EXPECT_TRUE(tab.test_view()->toPlainText().contains(QStringLiteral("当前画面: 1.000 @ (160, 80)")))
        << tab.test_view()->toPlainText().toStdString();
    tab.save_crop();
    const auto saved = folder.path() / "templates" / "templates_cn" / "main_menu.png";
    ASSERT_TRUE(std::filesystem::exists(saved)) << tab.result_label()->text().toStdString();
    EXPECT_EQ(cv::norm(imread_unicode(saved), frame(cv::Rect(100, 50, 120, 60)), cv::NORM_INF), 0);
    ASSERT_TRUE(test::wait_until([&] { return !tab.busy(); }, 60000));
    EXPECT_EQ(tab.count_label()->text(), QStringLiteral("已有 1/77"));
    EXPECT_TRUE(tab.undo_button()->isEnabled());

    // A journal frame shows what the run detected on it and offers it as the label.
    ASSERT_TRUE(imwrite_unicode(folder.path() / "j.png", frame));
    std::ofstream(folder.path() / "j.json")
        << R"({"state": "map_screen", "decided": "map_screen", "score": 0.9})";
    ASSERT_TRUE(tab.open_frame_file(QString::fromStdString((folder.path() / "j.png").string())));
    EXPECT_EQ(tab.label_box()->currentText(), QStringLiteral("map_screen"));
    EXPECT_FALSE(tab.open_frame_file(QString::fromStdString((folder.path() / "j.json").string())));

    // The frame into the library under the chosen state.
    tab.label_box()->setCurrentText(QStringLiteral("main_menu"));
    tab.save_sample();
    EXPECT_EQ(load_frame_library(folder.path() / "frames").size(), 1u);
}

TEST(PixelDebugTab, SamplesAreTriedAsARuleOnTheLibrary) {
    ProgramFolder folder;
    ConfigManager cfg;
    PixelDebugTab tab(cfg);
    cv::Mat menu(100, 100, CV_8UC3, cv::Scalar(0, 0, 0));
    menu.at<cv::Vec3b>(10, 10) = cv::Vec3b(0, 0, 250);
    cv::Mat map(100, 100, CV_8UC3, cv::Scalar(0, 0, 0));
    ASSERT_TRUE(save_labelled_frame(folder.path() / "frames", "main_menu", menu));
    ASSERT_TRUE(save_labelled_frame(folder.path() / "frames", "map_screen", map));
    ASSERT_TRUE(save_labelled_frame(folder.path() / "frames", "map_screen", menu));  // a look-alike

    tab.on_captured(menu, true, Diagnosis{});
    tab.on_point(0.1, 0.1, 250, 0, 0);
    tab.state_box()->setText(QStringLiteral("main_menu"));
    tab.try_on_library();
    const QString text = tab.check_view()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("✓ main_menu: 1/1 帧成立"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("✗ map_screen: 1/2 帧成立"))) << text.toStdString();

    tab.save_sample();  // labelled with the state box
    EXPECT_EQ(load_frame_library(folder.path() / "frames").size(), 4u);
    EXPECT_TRUE(tab.result_label()->text().startsWith(QStringLiteral("已保存样本")));
}

TEST(PixelLibraryTrial, CountsFramesByLabel) {
    const PixelRule rule = rule_from_samples("main_menu", {{0.5, 0.5, {10, 20, 30}}});
    EXPECT_EQ(rule.state, GameState::MAIN_MENU);
    ASSERT_EQ(rule.points.size(), 1u);
    EXPECT_EQ(rule.points[0].tol, DEFAULT_PIXEL_TOL);
    cv::Mat hit(10, 10, CV_8UC3, cv::Scalar(30, 20, 10));
    std::vector<LabelledFrame> library = {{"a.png", "main_menu", hit},
                                          {"b.png", "main_menu", cv::Mat(10, 10, CV_8UC3)},
                                          {"c.png", "team_enter", hit}};
    library[1].image.setTo(cv::Scalar(0, 0, 0));
    const auto lines = try_rule_on_library(rule, "main_menu", library);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].label, "main_menu");
    EXPECT_EQ(lines[0].holds, 1);
    EXPECT_EQ(lines[0].frames, 2);
    EXPECT_TRUE(lines[0].own);
    EXPECT_EQ(lines[1].holds, 1);
    EXPECT_FALSE(lines[1].own);
}

}  // namespace
}  // namespace kestrow::gui
