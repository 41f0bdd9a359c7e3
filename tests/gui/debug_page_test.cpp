// The pixel debugger: geometry of the picture, sampling, the check view, and the export
// with its file format and the backup of a file it cannot append to.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest/QTest>

#include <fstream>

#include "core/config/config_manager.h"
#include "core/gui/pages/clickable_image_view.h"
#include "core/gui/pages/debug_page.h"
#include "core/gui/pages/pixel_debug_tab.h"
#include "core/gui/pages/pixel_diagnosis.h"
#include "core/gui/pages/pixel_export.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/log_capture.h"

namespace kestrow::gui {
namespace {

using test::LogCapture;
using test::ProgramFolder;
using test::read_text;

// Builds a black frame with one coloured pixel. The Mat constructor takes rows before columns, so
// height comes first, while cv::Point is (x, y). The colour is in blue, green, red order, so
// Vec3b(60, 43, 26) reads back as RGB(26,43,60).
cv::Mat frame_with(int w, int h, cv::Point at, cv::Vec3b bgr) {
    cv::Mat frame(h, w, CV_8UC3, cv::Scalar(0, 0, 0));
    frame.at<cv::Vec3b>(at) = bgr;
    return frame;
}

// The smaller of the two side ratios sets the scale and the spare space is halved. For 1920x1080
// in 960x600 the scale is 0.5, giving 960x540 with 60 rows spare, so y is 30. In 1000x540 height
// limits the scale and the 40 spare columns put x at 20.
TEST(ImageView, DrawRectKeepsTheAspectAndCentres) {
    EXPECT_EQ(ClickableImageView::compute_draw_rect({960, 600}, {1920, 1080}), QRect(0, 30, 960, 540));
    EXPECT_EQ(ClickableImageView::compute_draw_rect({1000, 540}, {1920, 1080}), QRect(20, 0, 960, 540));
    // With no picture size there is nothing to scale by, so the result is a null rectangle.
    EXPECT_TRUE(ClickableImageView::compute_draw_rect({960, 600}, {}).isNull());
}

TEST(ImageView, ClicksInTheBandsDoNothingAndInsideSampleThePixel) {
    ClickableImageView view;
    view.resize(960, 600);
    view.set_frame(frame_with(1920, 1080, {200, 100}, cv::Vec3b(60, 43, 26)));
    std::vector<QList<QVariant>> clicks;
    QObject::connect(&view, &ClickableImageView::pointClicked,
                     [&](double rx, double ry, int r, int g, int b) {
                         clicks.push_back({rx, ry, r, g, b});
                     });
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(480, 10));   // top band
    QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(100, 80));  // not the left button
    EXPECT_TRUE(clicks.empty());
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 80));  // frame pixel (200, 100)
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_DOUBLE_EQ(clicks[0][0].toDouble(), 200.0 / 1920);
    EXPECT_DOUBLE_EQ(clicks[0][1].toDouble(), 100.0 / 1080);
    EXPECT_EQ(clicks[0][2].toInt(), 26);
    EXPECT_EQ(clicks[0][3].toInt(), 43);
    EXPECT_EQ(clicks[0][4].toInt(), 60);
    EXPECT_EQ(view.sample_count(), 1);
    view.set_rule_points({{1, 1, true}});
    view.clear_points();
    EXPECT_EQ(view.sample_count(), 0);
    EXPECT_EQ(view.rule_mark_count(), 1);
}

class DebugTab : public testing::Test {
  protected:
    ProgramFolder folder;
    ConfigManager cfg;
    PixelDebugTab tab{cfg};
    std::filesystem::path file() const {
        return folder.path() / "templates" / "templates_colors" / "pixel_debugger.json";
    }
    void sample(double rx, double ry, int r, int g, int b) { tab.on_point(rx, ry, r, g, b); }
    void export_as(const char* state) {
        tab.state_box()->setText(QString::fromUtf8(state));
        tab.export_rule();
    }
    std::vector<std::filesystem::path> backups() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(file().parent_path()))
            if (entry.path().filename().string().rfind("pixel_debugger.json.bak-", 0) == 0)
                found.push_back(entry.path());
        return found;
    }
};

TEST_F(DebugTab, SamplingListsTheColourAndLogs) {
    LogCapture log;
    sample(0.123456, 0.5, 26, 43, 60);
    ASSERT_EQ(tab.sample_list()->count(), 1);
    EXPECT_EQ(tab.sample_list()->item(0)->text(),
              QStringLiteral("#1  rx=0.1235 ry=0.5000\n      RGB(26,43,60)  #1A2B3C"));
    EXPECT_TRUE(log.contains("INFO 采样#1: rx=0.1235 ry=0.5000 RGB(26,43,60) #1A2B3C"));
    EXPECT_DOUBLE_EQ(tab.samples()[0].rx, 0.1235);
    tab.clear_samples();
    EXPECT_TRUE(tab.samples().empty());
    EXPECT_EQ(tab.sample_list()->count(), 0);
}

TEST_F(DebugTab, ExportNeedsAStateAndSamples) {
    LogCapture log;
    // A sample is present here, so the blank name is the only reason left for the refusal. The
    // second half swaps this round: a good name and no samples.
    sample(0.1, 0.2, 1, 2, 3);
    export_as("  ");
    EXPECT_EQ(tab.result_label()->text(), QStringLiteral("请先输入 state 名称"));
    EXPECT_TRUE(log.contains("WARNING 输出像素规则: 未填写 state 名称"));
    tab.clear_samples();
    export_as("main_menu");
    EXPECT_EQ(tab.result_label()->text(), QStringLiteral("没有可输出的采样点"));
    EXPECT_TRUE(log.contains("WARNING 输出像素规则: 采样点为空"));
    // A refused export must not leave even an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(DebugTab, ExportTwiceAppendsInTheFileFormat) {
    LogCapture log;
    sample(0.1, 0.2, 1, 2, 3);
    sample(0.5, 0.25, 255, 0, 16);
    export_as(" 自定义 ");
    export_as("自定义");
    EXPECT_EQ(tab.result_label()->text(), QStringLiteral("已输出 [自定义] 2 点，总计 2 条规则"));
    EXPECT_EQ(log.count("INFO 输出像素规则: 已追加 state=[自定义] 2 点 -> pixel_debugger.json"), 2u);
    const std::string entry =
        "  {\n    \"state\": \"自定义\",\n    \"mode\": \"all\",\n    \"points\": [\n"
        "      {\n        \"rx\": 0.1,\n        \"ry\": 0.2,\n        \"rgb\": [\n          1,\n          "
        "2,\n          3\n        ]\n      },\n"
        "      {\n        \"rx\": 0.5,\n        \"ry\": 0.25,\n        \"rgb\": [\n          255,\n          "
        "0,\n          16\n        ]\n      }\n"
        "    ]\n  }";
    EXPECT_EQ(read_text(file()), "[\n" + entry + ",\n" + entry + "\n]");
    EXPECT_TRUE(backups().empty());
}

struct OldFile {
    const char* name;
    const char* text;
    // True when the text is not JSON at all. Valid JSON that is not an array is also set aside,
    // but without the read-failure warning.
    bool parse_error;
};

// DebugTab already brings in testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ExportOverOldFile : public DebugTab, public testing::WithParamInterface<OldFile> {};

TEST_P(ExportOverOldFile, KeepsTheOldFileAsideAndSaysSo) {
    const auto& c = GetParam();
    std::filesystem::create_directories(file().parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // export reads it.
    std::ofstream(file()) << c.text;
    LogCapture log;
    sample(0.1, 0.2, 1, 2, 3);
    export_as("main_menu");
    EXPECT_EQ(tab.result_label()->text(), QStringLiteral("已输出 [main_menu] 1 点，总计 1 条规则"));
    const auto kept = backups();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_text(kept[0]), c.text);
    // The new file starts from an empty array: it holds the exported rule only, and nothing is
    // salvaged from the old text.
    EXPECT_EQ(Json::parse(read_text(file())).size(), 1u);
    const auto name = kept[0].filename().string();
    EXPECT_TRUE(log.contains("旧文件已保留为 " + name)) << name;
    EXPECT_EQ(log.contains("WARNING 读取已有规则失败，将重建: "), c.parse_error);
    // The time stamp is the current one and cannot be predicted, so only the length is compared.
    // It also rules out a numeric suffix, since a single backup has no name to collide with.
    EXPECT_EQ(name.size(), std::string("pixel_debugger.json.bak-20260101_120000").size());
}

// An array nested some thousands of levels deep ran the stack out (found by the fuzz
// target); one deeper than the JSON limit is kept aside as unreadable.
const std::string kDeepArray = std::string(300, '[') + std::string(300, ']');

INSTANTIATE_TEST_SUITE_P(Cases, ExportOverOldFile,
                         testing::Values(OldFile{"object", "{\"state\": \"x\"}", false},
                                         OldFile{"broken", "[{\"state\": \"mine\", ", true},
                                         OldFile{"nested_too_deep", kDeepArray.c_str(), true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The clock is passed in and fixed, so both backups want the same name and the second must take
// the "-1" suffix instead of replacing the first.
TEST(PixelExport, TwoBackupsInOneSecondGetDistinctNames) {
    test::TempDir dir;
    const auto path = dir / "pixel_debugger.json";
    const QDateTime now(QDate(2026, 1, 1), QTime(12, 0, 0));
    // Both texts are valid JSON but not arrays, so each round forces a backup. The second write
    // truncates the rule file left by the first round.
    for (const char* old : {"{}", "3"}) {
        std::ofstream(path) << old;
        const auto result = export_pixel_rule(path, "s", {{0.1, 0.1, {1, 2, 3}}}, now);
        ASSERT_TRUE(result.written);
        ASSERT_TRUE(result.backup);
    }
    EXPECT_EQ(read_text(dir / "pixel_debugger.json.bak-20260101_120000"), "{}");
    EXPECT_EQ(read_text(dir / "pixel_debugger.json.bak-20260101_120000-1"), "3");
}

TEST(PixelExport, WriteFailureIsReportedAndNothingIsLost) {
    test::TempDir dir;
    // A plain file stands where the parent directory should be, so the write fails whatever
    // permissions the test runs with.
    const auto blocked = dir.write("plain_file", "x");
    const auto result = export_pixel_rule(blocked / "pixel_debugger.json", "s", {{0.1, 0.1, {1, 2, 3}}});
    EXPECT_FALSE(result.written);
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(read_text(blocked), "x");
}

TEST(PixelDiagnosis, ChecksViewShowsVerdictsPointByPoint) {
    DiagnosisRule hit{"main_menu", "any", true, {}};
    PointCheck ok;
    ok.rx = 0.5;
    ok.ry = 0.25;
    ok.ok = true;
    ok.tol = 10;
    ok.expected = {26, 43, 60};
    ok.actual = {20, 43, 60};
    ok.delta = {6, 0, 0};
    PointCheck out;
    out.rx = 1.5;
    out.ry = 0;
    out.oob = true;
    hit.points = {ok, out};
    QTextEdit view;
    view.setHtml(render_checks({hit}));
    const QString text = view.toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("[main_menu] mode=any 命中"))) << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("(0.5000,0.2500) 期望(26,43,60) 实际(20,43,60) Δ(6,0,0) tol=10 OK")));
    EXPECT_TRUE(text.contains(QStringLiteral("(1.5000,0.0000) 坐标越界")));
    view.setHtml(render_checks({}));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("未加载到任何像素规则"));
}

TEST(PixelDiagnosis, OnlyRulesThatHoldMarkThePicture) {
    ProgramFolder folder;
    test::TempDir unused;
    const Json rules = Json::array({Json{{"state", "main_menu"},
                                         {"mode", "any"},
                                         {"points",
                                          {Json{{"rx", 0.1}, {"ry", 0.1}, {"rgb", {255, 0, 0}}},
                                           Json{{"rx", 0.5}, {"ry", 0.5}, {"rgb", {0, 255, 0}}},
                                           Json{{"rx", 2.0}, {"ry", 0.5}, {"rgb", {0, 0, 0}}}}}},
                                    Json{{"state", "room_select"},
                                         {"mode", "all"},
                                         {"points",
                                          {Json{{"rx", 0.1}, {"ry", 0.1}, {"rgb", {255, 0, 0}}},
                                           Json{{"rx", 0.9}, {"ry", 0.9}, {"rgb", {0, 0, 255}}}}}}});
    std::filesystem::create_directories(folder.path() / "templates" / "templates_colors");
    std::ofstream(folder.path() / "templates" / "templates_colors" / "templates_cn.json") << rules.dump();
    ConfigManager cfg;
    cv::Mat frame(100, 100, CV_8UC3, cv::Scalar(0, 0, 0));
    frame.at<cv::Vec3b>(10, 10) = cv::Vec3b(0, 0, 255);  // red at (0.1, 0.1)
    const auto info = diagnose_frame(cfg, frame);
    ASSERT_EQ(info.checks.size(), 2u);
    EXPECT_TRUE(info.checks[0].hit);
    EXPECT_FALSE(info.checks[1].hit);
    EXPECT_TRUE(info.checks[0].points[2].oob);
    ASSERT_EQ(info.rule_points.size(), 2u);  // the any-rule's two in-frame points, the failing one included
    EXPECT_TRUE(info.rule_points[0].ok);
    EXPECT_FALSE(info.rule_points[1].ok);
    EXPECT_FALSE(info.state.empty());
}

TEST(DebugPage, CapturedFrameFillsThePanel) {
    ProgramFolder folder;
    ConfigManager cfg;
    DebugPage page(cfg);
    auto* tab = page.pixel_tab();
    tab->on_point(0.1, 0.1, 1, 2, 3);
    LogCapture log;
    Diagnosis info;
    info.state = "main_menu";
    tab->on_captured(cv::Mat(1080, 1920, CV_8UC3, cv::Scalar(0, 0, 0)), false, info);
    EXPECT_EQ(tab->result_label()->text(),
              QStringLiteral("画面 1920x1080 （未找到游戏窗口，使用整屏/空帧）"));
    EXPECT_EQ(tab->state_label()->text(), QStringLiteral("main_menu"));
    EXPECT_TRUE(tab->samples().empty());
    EXPECT_TRUE(log.contains(
        "INFO 调试像素点: 已捕获画面 1920x1080 识别状态=[main_menu] （未找到游戏窗口，使用整屏/空帧）"));
    tab->on_failed(QStringLiteral("boom"));
    EXPECT_TRUE(log.contains("ERROR 调试像素点: 捕获失败 boom"));
    EXPECT_TRUE(tab->capture_button()->isEnabled());
    EXPECT_EQ(tab->capture_button()->text(), QStringLiteral("捕获画面"));
}

TEST(DebugPage, CaptureTwiceQuicklyGrabsOnce) {
    ProgramFolder folder;  // no target: the grab falls back to an unbound capture
    ConfigManager cfg;
    PixelDebugTab tab(cfg);
    tab.capture();
    auto* first = tab.grabber();
    // The first grab is still pending as far as the tab knows, since no events have been processed
    // between the two calls. The second call must therefore keep the same grabber object.
    tab.capture();
    EXPECT_EQ(tab.grabber(), first);
    EXPECT_FALSE(tab.capture_button()->isEnabled());
    EXPECT_EQ(tab.capture_button()->text(), QStringLiteral("捕获中…"));
    // The button is enabled again through the event loop, which this wait keeps running; it also
    // lets the grab finish before the tab is destroyed.
    ASSERT_TRUE(test::wait_until([&] { return tab.capture_button()->isEnabled(); }, 60000));
}

}  // namespace
}  // namespace kestrow::gui
