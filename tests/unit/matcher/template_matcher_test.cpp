#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#ifdef _WIN32
#include <windows.h>
#endif

#include "core/config/paths.h"
#include "core/matcher/image_io.h"
#include "core/matcher/template_matcher.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace kestrow {
namespace {

using test::TempDir;

// Writes a picture whose size tells the files apart.
void write_png(const std::filesystem::path& path, int w, int h, int channels = 3, std::uint32_t seed = 1) {
    std::filesystem::create_directories(path.parent_path());
    cv::Mat img = test::noise_image(w, h, seed);
    if (channels == 4) cv::cvtColor(img, img, cv::COLOR_BGR2BGRA);
    if (channels == 1) cv::cvtColor(img, img, cv::COLOR_BGR2GRAY);
    ASSERT_TRUE(imwrite_unicode(path, img));
}

TEST(TemplateWalk, SameStemLaterFileWins) {
    TempDir dir;
    write_png(dir / "ok.png", 10, 11);
    write_png(dir / "x.png", 12, 13);
    write_png(dir / "sub/ok.png", 20, 21);
    write_png(dir / "sub/x.png", 22, 23);
    TemplateMatcher m(dir.path());
    ASSERT_EQ(m.templates.size(), 2u);
    EXPECT_EQ(m.templates.at("ok").cols, 20);  // sub/ok.png comes after ok.png
    EXPECT_EQ(m.templates.at("x").cols, 12);   // x.png comes after sub/x.png
}

TEST(TemplateWalk, OrderIsByLowerCasedComponentsWithPrefixesFirst) {
    TempDir dir;
    for (const char* f : {"sub-a.png", "sub/b.png", "Sub2.png", "a.png", "B.png", "sub/A/c.png"})
        dir.write(f, "");
    std::vector<std::string> got;
    for (const auto& p : template_walk_order(dir.path()))
        got.push_back(path_to_utf8(std::filesystem::relative(p, dir.path()).generic_string()));
    // "sub" is a prefix of "sub-a.png" and "sub2.png", so everything in it comes first.
    EXPECT_EQ(got, (std::vector<std::string>{"a.png", "B.png", "sub/A/c.png", "sub/b.png", "sub-a.png",
                                             "Sub2.png"}));
}

TEST(TemplateWalk, SymlinksSortByTheirOwnNameNotTheirTarget) {
    TempDir dir;
    auto lib = dir / "lib";
    write_png(dir / "elsewhere/q.png", 30, 31);
    write_png(lib / "a.png", 10, 11);
    write_png(lib / "z.png", 12, 13);
    std::filesystem::create_directories(lib / "sub");
    std::error_code no_links;
    std::filesystem::create_symlink("../../elsewhere/q.png", lib / "sub/m.png", no_links);
    if (no_links) GTEST_SKIP() << "this system makes no symbolic links here: " << no_links.message();
    // A symlink named like an earlier file must still come where its own name puts it.
    std::filesystem::create_symlink("../elsewhere/q.png", lib / "y.png");
    std::vector<std::string> got;
    for (const auto& p : template_walk_order(lib))
        got.push_back(path_to_utf8(p.lexically_relative(lib).generic_string()));
    EXPECT_EQ(got, (std::vector<std::string>{"a.png", "sub/m.png", "y.png", "z.png"}));
    TemplateMatcher m(lib);
    EXPECT_EQ(m.templates.at("m").cols, 30);
}

TEST(TemplateWalk, SuffixesStemsAndUnreadableFiles) {
    TempDir dir;
    write_png(dir / "upper.PNG", 8, 9);
    write_png(dir / "a.b.png", 8, 9);
    write_png(dir / "alpha.png", 8, 9, 4);
    write_png(dir / "gray.jpg", 8, 9, 1);
    write_png(dir / "anim.gif", 8, 9);
    write_png(dir / "nosuffix", 8, 9);
    write_png(dir / ".png", 8, 9);  // a hidden file without suffix
    dir.write("broken.png", "not a picture");
    dir.write("empty.bmp", "");
    test::LogCapture log;
    TemplateMatcher m(dir.path());
    std::vector<std::string> names;
    for (const auto& [name, img] : m.templates) {
        names.push_back(name);
        EXPECT_EQ(img.channels(), 1) << name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.b", "alpha", "gray", "upper"}));
    EXPECT_TRUE(log.contains("INFO Loaded template [upper] 8x9"));
    EXPECT_TRUE(log.contains("INFO Total 4 templates loaded"));
    EXPECT_FALSE(log.contains("broken"));
}

TEST(ImageFiles, ReadingAFolderOrAMissingFileGivesAnEmptyPicture) {
    TempDir dir;
    std::filesystem::create_directories(dir / "folder.png");
    cv::Mat img;
    ASSERT_NO_THROW(img = imread_unicode(dir / "folder.png"));
    EXPECT_TRUE(img.empty());
    EXPECT_TRUE(imread_unicode(dir / "missing.png").empty());
    dir.write("empty.png", "");
    EXPECT_TRUE(imread_unicode(dir / "empty.png").empty());
}

// Only PNG, JPEG and BMP files are decoded (found by the fuzz target): OpenCV reads an
// HDR picture through a temporary file and leaked one descriptor per file whose header
// was broken.
TEST(ImageFiles, PngJpegAndBmpAreReadAndBrokenOthersLeakNothing) {
    TempDir dir;
    const cv::Mat picture(6, 8, CV_8UC3, cv::Scalar(10, 20, 30));
    for (const char* name : {"a.png", "a.jpg", "a.bmp"}) {
        ASSERT_TRUE(cv::imwrite(path_to_utf8(dir / name), picture)) << name;
        EXPECT_EQ(imread_unicode(dir / name).size(), picture.size()) << name;
    }
    const auto hdr = dir.write("shot.png", std::string("#?RGBEv/1\x01\n`\x82/\x00\x9aGBEv/", 21));
    auto open_files = [] {
#ifdef _WIN32
        // The process's handles (under Wine, /proc/self/fd would count Wine's own
        // descriptors, which come and go with its server's traffic).
        DWORD handles = 0;
        ::GetProcessHandleCount(::GetCurrentProcess(), &handles);
        return static_cast<long>(handles);
#else
        return static_cast<long>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                               std::filesystem::directory_iterator()));
#endif
    };
    const auto before = open_files();
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(imread_unicode(hdr).empty());
    EXPECT_EQ(open_files(), before);
}

TEST(TemplateWalk, NonAsciiFoldersWork) {
    TempDir dir;
    auto folder = dir / "模板/国服";
    // The name as UTF-8: a narrow literal would take Windows' ANSI code page.
    const auto file = folder / path_from_utf8("按钮.png");
    write_png(file, 16, 12);
    TemplateMatcher m(folder);
    EXPECT_TRUE(m.exists("按钮"));
    cv::Mat frame = imread_unicode(file);
    EXPECT_EQ(frame.cols, 16);
}

TEST(TemplateWalk, MissingFolderGivesAnEmptyLibraryQuietly) {
    test::LogCapture log;
    TemplateMatcher none;
    TemplateMatcher missing(std::filesystem::path("/nonexistent/kestrow/folder"));
    EXPECT_TRUE(none.templates.empty());
    EXPECT_TRUE(missing.templates.empty());
    EXPECT_TRUE(log.lines().empty());
    auto r = missing.match(test::noise_image(50, 50, 1), "x");
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.score, 0.0);
    EXPECT_FALSE(r.center);
}

class MatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frame = test::noise_image(400, 300, 11);
        tpl = test::noise_gray(31, 20, 12);
        cv::Mat bgr;
        cv::cvtColor(tpl, bgr, cv::COLOR_GRAY2BGR);
        test::paste(frame, bgr, 100, 40);
        matcher.templates.emplace("btn", tpl);
    }
    cv::Mat frame;
    cv::Mat tpl;
    TemplateMatcher matcher;
};

TEST_F(MatchTest, CentreIsTopLeftPlusFlooredHalfSize) {
    auto r = matcher.match(frame, "btn");
    ASSERT_TRUE(r.found);
    EXPECT_GT(r.score, 0.99);
    EXPECT_EQ(*r.center, cv::Point(115, 50));
}

TEST_F(MatchTest, GrayFramesAreMatchedAsTheyAre) {
    auto r = matcher.match(to_gray(frame), "btn");
    EXPECT_TRUE(r.found);
    EXPECT_EQ(*r.center, cv::Point(115, 50));
}

TEST_F(MatchTest, ThresholdIsInclusiveAndZeroMeansTheDefault) {
    // A frame where the best score is moderate, so thresholds around it decide.
    cv::Mat noisy = frame.clone();
    cv::Mat extra = test::noise_image(400, 300, 99);
    cv::addWeighted(noisy, 0.6, extra, 0.4, 0, noisy);
    auto best = matcher.match(noisy, "btn", 0.99999);
    ASSERT_FALSE(best.found);
    ASSERT_GT(best.score, 0.3);
    EXPECT_TRUE(matcher.match(noisy, "btn", best.score).found);
    EXPECT_FALSE(matcher.match(noisy, "btn", std::nextafter(best.score, 2.0)).found);
    EXPECT_EQ(matcher.match(noisy, "btn", 0.0).found, best.score >= 0.8);
    matcher.threshold = best.score;
    EXPECT_TRUE(matcher.match(noisy, "btn", 0.0).found);
    auto all = matcher.match_all(noisy, "btn", best.score);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().score, best.score);
}

TEST_F(MatchTest, MissScoresTheBestAndNamesOutsideTheLibraryAreNeutral) {
    auto r = matcher.match(test::noise_image(400, 300, 5), "btn");
    EXPECT_FALSE(r.found);
    EXPECT_GT(r.score, 0.0);
    EXPECT_FALSE(r.center);
    EXPECT_FALSE(matcher.match(frame, "absent").found);
    EXPECT_TRUE(matcher.match_all(frame, "absent").empty());
    EXPECT_FALSE(matcher.match(cv::Mat(), "btn").found);
    EXPECT_TRUE(matcher.match_all(cv::Mat(), "btn").empty());
}

TEST_F(MatchTest, TemplateLargerThanTheFrameIsANonMatch) {
    matcher.templates.emplace("huge", test::noise_gray(500, 20, 3));
    matcher.templates.emplace("tall", test::noise_gray(20, 301, 3));
    EXPECT_FALSE(matcher.match(frame, "huge").found);
    EXPECT_FALSE(matcher.match(frame, "tall").found);
    EXPECT_TRUE(matcher.match_all(frame, "huge", 0.01).empty());
    // As large as the frame: a single position.
    cv::Mat whole = to_gray(frame);
    matcher.templates.emplace("whole", whole.clone());
    auto r = matcher.match(frame, "whole");
    ASSERT_TRUE(r.found);
    EXPECT_EQ(*r.center, cv::Point(200, 150));
}

TEST_F(MatchTest, MatchAllListsOccurrencesLeftToRightAsClusters) {
    cv::Mat bgr;
    cv::cvtColor(tpl, bgr, cv::COLOR_GRAY2BGR);
    cv::Mat two = test::noise_image(400, 300, 21);
    test::paste(two, bgr, 300, 20);  // right copy, higher up
    test::paste(two, bgr, 50, 200);  // left copy, lower down
    auto hits = matcher.match_all(two, "btn", 0.5);
    ASSERT_GE(hits.size(), 2u);
    // Neighbouring positions of one occurrence form a cluster; the left one comes first.
    EXPECT_NEAR(hits.front().cx, 50 + 15, 2);
    EXPECT_NEAR(hits.front().cy, 200 + 10, 2);
    EXPECT_NEAR(hits.back().cx, 300 + 15, 2);
    auto has = [&](int cx, int cy) {
        return std::any_of(hits.begin(), hits.end(),
                           [&](const MatchHit& h) { return h.cx == cx && h.cy == cy; });
    };
    EXPECT_TRUE(has(65, 210));
    EXPECT_TRUE(has(315, 30));
    for (std::size_t i = 1; i < hits.size(); ++i) {
        EXPECT_LE(hits[i - 1].cx, hits[i].cx);
        if (hits[i - 1].cx == hits[i].cx) EXPECT_LT(hits[i - 1].cy, hits[i].cy);  // row order kept
        EXPECT_GE(hits[i].score, 0.5);
    }
}

TEST(MatchTies, FirstMaximumInRowOrderWins) {
    // A flat template scores 1.0 on every flat window (OpenCV's rule for zero variance).
    cv::Mat frame(50, 60, CV_8UC3, cv::Scalar(40, 40, 40));
    TemplateMatcher m;
    m.templates.emplace("flat", cv::Mat(5, 4, CV_8UC1, cv::Scalar(200)));
    auto r = m.match(frame, "flat");
    ASSERT_TRUE(r.found);
    EXPECT_EQ(*r.center, cv::Point(2, 2));
}

}  // namespace
}  // namespace kestrow
