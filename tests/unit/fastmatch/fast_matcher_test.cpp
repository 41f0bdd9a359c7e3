#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "core/config/paths.h"
#include "core/matcher/fast_matcher.h"
#include "core/matcher/state_detector.h"
#include "core/matcher/template_matcher.h"
#include "core/system/system.h"
#include "tests/support/test_images.h"
#include "tests/unit/fastmatch/program_folder_environment.h"

namespace kestrow {
namespace {

using test::ProgramFolderEnvironment;

// The plan cache files in the tests' user cache.
int user_plan_caches() {
    int count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(sys::user_cache_dir(), ec))
        count += entry.path().filename().string().rfind("fftw_wisdom-", 0) == 0;
    return count;
}
const auto* const kProgramFolder = ::testing::AddGlobalTestEnvironment(new ProgramFolderEnvironment);

cv::Mat gray_noise(int w, int h, std::uint32_t seed) {
    return test::noise_gray(w, h, seed);
}

// Expects the fast answers to equal the literal ones exactly: found, the score to
// the bit, the centre; and the whole match_all list.
void expect_same(const TemplateMatcher& m, const cv::Mat& frame, const std::string& name, double threshold,
                 const std::string& what = {}) {
    // Names the template and threshold in each failure below, since one test calls this helper
    // many times.
    SCOPED_TRACE(what + " template " + name + " threshold " + std::to_string(threshold));
    const MatchResult literal = m.literal_match(frame, name, threshold);
    const MatchResult fast = m.match(frame, name, threshold);
    EXPECT_EQ(fast.found, literal.found);
    EXPECT_EQ(fast.score, literal.score);
    EXPECT_EQ(fast.center, literal.center);

    auto prepared = m.prepare(frame);
    auto if_found = m.match_if_found(*prepared, name, threshold);
    // This call gives no result on a miss, so its score and centre can be compared only when the
    // literal path found the template.
    EXPECT_EQ(if_found.has_value(), literal.found);
    if (if_found) {
        EXPECT_EQ(if_found->score, literal.score);
        EXPECT_EQ(if_found->center, literal.center);
    }
    EXPECT_EQ(m.match_all(frame, name, threshold), m.literal_match_all(frame, name, threshold));
}

TEST(FastMatcher, RandomFramesAndTemplatesEqualTheLiteralPath) {
    cv::RNG rng(2024);
    for (int trial = 0; trial < 16; ++trial) {
        const int w = rng.uniform(160, 640), h = rng.uniform(120, 400);
        cv::Mat frame = test::noise_image(w, h, 500 + trial);
        if (trial % 4 == 1) frame = frame / 8;                          // dark, low contrast
        if (trial % 4 == 2) frame = frame / 64 + cv::Scalar::all(100);  // near flat
        TemplateMatcher m;
        cv::Mat gray;
        cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
        const int tw = rng.uniform(1, std::min(w / 2, 200)), th = rng.uniform(1, std::min(h / 2, 120));
        m.templates["crop"] = gray(cv::Rect(rng.uniform(0, w - tw), rng.uniform(0, h - th), tw, th)).clone();
        m.templates["other"] = gray_noise(tw, th, 900 + trial);
        const double literal_best = m.literal_match(frame, "crop", 0.5).score;
        for (double threshold : {0.8, 0.3, 0.95, literal_best, std::nextafter(literal_best, 2.0)}) {
            expect_same(m, frame, "crop", threshold, "trial " + std::to_string(trial));
            expect_same(m, frame, "other", threshold, "trial " + std::to_string(trial));
        }
    }
}

// A score within 1e-6 of the threshold, on either side, decides as the literal path.
TEST(FastMatcher, ThresholdWithinAMillionthOfTheScore) {
    cv::Mat frame = test::noise_image(480, 320, 7);
    cv::Mat gray;
    cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
    TemplateMatcher m;
    // A slightly disturbed copy, so that the best score is below 1.
    cv::Mat templ = gray(cv::Rect(100, 80, 60, 40)).clone();
    // Flipping this bit moves one pixel by 64 grey levels, enough to bring the best score below 1
    // while the position stays the clear winner.
    templ.at<uchar>(5, 5) ^= 0x40;
    m.templates["t"] = templ;
    const double s = m.literal_match(frame, "t", 0.5).score;
    ASSERT_LT(s, 1.0);
    // Floats just below 1 are about 6e-8 apart, so the 1e-9 and 1e-8 offsets fall between two
    // neighbouring scores. Rounding the threshold to float would lose them and could change the
    // decision.
    for (double d : {0.0, 1e-9, 1e-8, 1e-7, 3e-7, 1e-6}) {
        expect_same(m, frame, "t", s - d);
        expect_same(m, frame, "t", s + d);
    }
    expect_same(m, frame, "t", std::nextafter(static_cast<float>(s), 2.0f));
    expect_same(m, frame, "t", std::nextafter(static_cast<float>(s), 0.0f));
}

// Two identical copies: the literal path reports the first in row order whose
// rounded score is largest; so does the fast path, in one block or in two.
TEST(FastMatcher, IdenticalCopiesPickTheSameWinner) {
    const cv::Mat templ = gray_noise(40, 30, 31);
    struct Case {
        cv::Point a, b;
    };
    // In the third case the copy at (300, 200) comes first in row order although the other lies
    // further left, since row 200 is before row 210. In the second case the copies overlap by all
    // but one column, so the later one overwrites the first and only (51, 60) stays whole.
    for (const Case& c : {Case{{50, 60}, {400, 60}}, Case{{50, 60}, {51, 60}}, Case{{300, 200}, {20, 210}},
                          Case{{10, 10}, {600, 380}}, Case{{250, 30}, {250, 300}}}) {
        cv::Mat frame = gray_noise(700, 450, 3);
        templ.copyTo(frame(cv::Rect(c.a, templ.size())));
        templ.copyTo(frame(cv::Rect(c.b, templ.size())));
        TemplateMatcher m;
        m.templates["t"] = templ;
        expect_same(m, frame, "t", 0.8);
        // At and just under 1.0 the rounding of each copy's score decides whether it is found, so
        // equal pixels alone don't settle the answer.
        expect_same(m, frame, "t", 1.0);
        expect_same(m, frame, "t", 0.999999);
    }
}

TEST(FastMatcher, FlatAndNearFlatRegions) {
    cv::Mat frame(400, 600, CV_8UC1, cv::Scalar(90));
    gray_noise(200, 150, 4).copyTo(frame(cv::Rect(350, 200, 200, 150)));
    // Near-flat: single pixels one step off the background.
    for (int i = 0; i < 40; ++i)
        frame.at<uchar>(10 + i * 7 % 180, 20 + i * 13 % 300) = 91;
    TemplateMatcher m;
    m.templates["textured"] = frame(cv::Rect(400, 250, 50, 40)).clone();
    m.templates["near_flat"] = frame(cv::Rect(15, 5, 60, 50)).clone();
    m.templates["edge"] = frame(cv::Rect(330, 180, 40, 40)).clone();
    cv::Mat one_step(20, 20, CV_8UC1, cv::Scalar(90));
    one_step.at<uchar>(3, 3) = 91;
    m.templates["one_step"] = one_step;
    m.templates["flat"] = cv::Mat(20, 30, CV_8UC1, cv::Scalar(90));  // OpenCV scores everything 1
    for (const char* name : {"textured", "near_flat", "edge", "one_step", "flat"})
        for (double threshold : {0.8, 0.99, 1.0, 0.1})
            expect_same(m, frame, name, threshold);
}

// Frames like a game's UI: flat panels of several shades with single pixels and soft
// gradients a step or two off, a textured card, templates cut from panel edges, from
// near-flat corners and from the card. Near-flat windows are decided by their exact
// score; the answers stay OpenCV's, and OpenCV's own score at every such window lies
// within its share of the bound of the exact score.
TEST(FastMatcher, UiPanelsWithNearFlatWindowsEqualTheLiteralPath) {
    cv::RNG rng(31);
    double worst = 0.0;
    int near_flat = 0;
    for (int trial = 0; trial < 6; ++trial) {
        cv::Mat frame(420, 640, CV_8UC1, cv::Scalar(40 + 20 * trial));
        for (int p = 0; p < 4; ++p) {
            const cv::Rect panel(rng.uniform(0, 400), rng.uniform(0, 250), rng.uniform(120, 240),
                                 rng.uniform(80, 170));
            frame(panel & cv::Rect(0, 0, 640, 420)).setTo(rng.uniform(20, 235));
        }
        for (int i = 0; i < 60; ++i) {
            uchar& px = frame.at<uchar>(rng.uniform(0, 420), rng.uniform(0, 640));
            px = static_cast<uchar>(std::min(255, px + rng.uniform(1, 3)));
        }
        for (int x = 0; x < 160; ++x)  // a soft gradient: one step every 40 columns
            frame.col(460 + x).rowRange(300, 400).setTo(150 + x / 40);
        gray_noise(120, 90, 60 + trial).copyTo(frame(cv::Rect(60, 310, 120, 90)));
        TemplateMatcher m;
        m.templates["card"] = frame(cv::Rect(80, 320, 70, 50)).clone();
        m.templates["panel_corner"] =
            frame(cv::Rect(rng.uniform(0, 560), rng.uniform(0, 360), 80, 60)).clone();
        m.templates["gradient"] = frame(cv::Rect(470, 320, 90, 40)).clone();
        for (const auto& [name, templ] : m.templates) {
            for (double threshold : {0.8, 0.5, 0.95})
                expect_same(m, frame, name, threshold, "trial " + std::to_string(trial));
            FastMatcher fast(0, 0);
            auto prepared = fast.prepare(frame);
            const ApproximateScores a = fast.approximate_scores(*prepared, name, templ);
            if (a.scores.empty()) continue;
            cv::Mat literal;
            cv::matchTemplate(frame, templ, literal, cv::TM_CCOEFF_NORMED);
            for (int y = 0; y < literal.rows; y += 5)
                for (int x = 0; x < literal.cols; x += 5) {
                    const double t = a.denominators.at<double>(y, x);
                    const double e = a.bounds.at<float>(y, x);
                    if (t <= 0 || e <= 0.05) continue;
                    const double cv_score = literal.at<float>(y, x);
                    if (std::abs(cv_score) >= 1.0) continue;  // OpenCV's saturation
                    ++near_flat;
                    const double deviation = std::abs(cv_score - test::exact_score(frame, templ, x, y));
                    ASSERT_LE(deviation, 0.25 * e) << name << " at " << x << "," << y;
                    worst = std::max(worst, deviation / e);
                }
        }
    }
    EXPECT_GT(near_flat, 100);
    std::cout << "near-flat windows: " << near_flat << ", largest |OpenCV - exact| / bound: " << worst
              << "\n";
}

// A template that may be found is decided by the blocks whose candidates could decide:
// blocks are passed over when no candidate's exact score can reach the threshold, and
// the first maximum is looked for among the candidates. Each row: a frame, a template,
// the thresholds tried; the answers (found, score to the bit, centre, the whole list)
// are the literal ones.
TEST(FastMatcher, FoundTemplatesDecideAsTheLiteralPath) {
    struct Case {
        std::string what;
        cv::Mat frame;
        cv::Mat templ;
        std::vector<double> thresholds;
    };
    std::vector<Case> cases;
    const cv::Mat card = gray_noise(150, 90, 71);
    auto with_copies = [](cv::Mat frame, const cv::Mat& templ, std::initializer_list<cv::Point> at) {
        for (const cv::Point& p : at)
            test::paste(frame, templ, p.x, p.y);
        return frame;
    };
    // Flat panels a step off here and there: near-flat windows, whose fast bound says
    // nothing, under a large template whose block is the whole score map.
    cv::Mat panels(400, 640, CV_8UC1, cv::Scalar(120));
    panels(cv::Rect(0, 200, 640, 200)).setTo(60);
    for (int i = 0; i < 300; ++i)
        panels.at<uchar>(i * 37 % 400, i * 101 % 640) += 1;
    const cv::Mat big = gray_noise(300, 140, 72);
    cases.push_back({"large template over near-flat panels", panels.clone(), big, {0.8, 0.5, 0.3}});
    cases.push_back({"large template shown over near-flat panels",
                     with_copies(panels.clone(), big, {{200, 130}}),
                     big,
                     {0.8, 0.999}});
    // Two copies in blocks of one row, of one column, and a tie inside one block.
    const cv::Mat noise = gray_noise(700, 450, 73);
    cases.push_back({"tie in one row of blocks",
                     with_copies(noise.clone(), card, {{20, 40}, {520, 40}}),
                     card,
                     {0.8, 1.0}});
    cases.push_back({"tie in one column of blocks",
                     with_copies(noise.clone(), card, {{300, 10}, {300, 350}}),
                     card,
                     {0.8, 1.0}});
    cases.push_back(
        {"tie in one block", with_copies(noise.clone(), card, {{100, 100}, {101, 100}}), card, {0.8, 1.0}});
    // At the frame's corners and edges: the narrower right blocks, the lower bottom one.
    cases.push_back(
        {"at the bottom right corner", with_copies(noise.clone(), card, {{550, 360}}), card, {0.8}});
    cases.push_back({"at the top left corner", with_copies(noise.clone(), card, {{0, 0}}), card, {0.8}});
    cases.push_back({"at the right edge", with_copies(noise.clone(), card, {{550, 200}}), card, {0.8}});
    cases.push_back(
        {"cut from the bottom edge", noise.clone(), noise(cv::Rect(333, 380, 90, 70)).clone(), {0.8}});
    // A copy disturbed until its score is just below or at the threshold.
    cv::Mat disturbed = card.clone();
    for (int i = 0; i < 1400; ++i)
        disturbed.at<uchar>(i * 7 % 90, i * 13 % 150) ^= 0x30;
    cases.push_back(
        {"disturbed copy", with_copies(noise.clone(), card, {{400, 300}}), disturbed, {0.8, 0.5}});
    cases.push_back({"flat template", panels.clone(), cv::Mat(40, 60, CV_8UC1, cv::Scalar(120)), {0.8, 1.0}});

    for (const Case& c : cases) {
        TemplateMatcher m;
        m.templates["t"] = c.templ;
        std::vector<double> thresholds = c.thresholds;
        // Exactly at the best score, and the next double above it.
        const double best = m.literal_match(c.frame, "t", 0.5).score;
        thresholds.push_back(best);
        thresholds.push_back(std::nextafter(best, 2.0));
        for (double threshold : thresholds)
            expect_same(m, c.frame, "t", threshold, c.what);
    }
}

// What narrowing a candidate by its exact score takes for granted, over every kind of
// window and not only near-flat ones: OpenCV's score lies within a quarter of the bound
// of the exact score, at the windows that score highest (where it decides) and across
// textured, dark, near-flat and panel frames.
TEST(FastMatcher, OpenCvScoresLieWithinTheirShareOfTheExactScore) {
    double worst = 0.0;
    int windows = 0;
    for (int trial = 0; trial < 8; ++trial) {
        cv::Mat frame = test::noise_gray(360, 260, 80 + trial);
        if (trial % 4 == 1) frame = frame / 16;
        if (trial % 4 == 2) frame = frame / 128 + 60;
        if (trial % 4 == 3) {
            frame(cv::Rect(200, 0, 160, 100)).setTo(90 + trial);
            frame(cv::Rect(0, 180, 120, 80)).setTo(30);
        }
        const cv::Mat templ =
            frame(cv::Rect(25 * trial, 10 + 17 * trial, 60 + 15 * trial, 30 + 8 * trial)).clone();
        FastMatcher fast(0, 0);
        auto prepared = fast.prepare(frame);
        const ApproximateScores a = fast.approximate_scores(*prepared, "t", templ);
        ASSERT_FALSE(a.scores.empty());
        cv::Mat literal;
        cv::matchTemplate(frame, templ, literal, cv::TM_CCOEFF_NORMED);
        for (int y = 0; y < literal.rows; ++y)
            for (int x = 0; x < literal.cols; ++x) {
                const double cv_score = literal.at<float>(y, x);
                const bool high = cv_score >= 0.5;
                if (!high && (x % 7 != 0 || y % 7 != 0)) continue;
                const double t = a.denominators.at<double>(y, x);
                const double e = a.bounds.at<float>(y, x);
                if (t <= 0 || std::abs(cv_score) >= 1.0) continue;  // flat, or OpenCV's saturation
                ++windows;
                const double deviation = std::abs(cv_score - test::exact_score(frame, templ, x, y));
                ASSERT_LE(deviation, 0.25 * e) << "trial " << trial << " at " << x << "," << y;
                worst = std::max(worst, deviation / e);
            }
    }
    EXPECT_GT(windows, 5000);
    std::cout << "windows: " << windows << ", largest |OpenCV - exact| / bound: " << worst << "\n";
}

// Every window of a black frame has zero variance, which would make the normalised score a
// division by zero; both paths must report 0 there.
TEST(FastMatcher, BlackFrameScoresZeroEverywhere) {
    cv::Mat frame = cv::Mat::zeros(300, 400, CV_8UC3);
    TemplateMatcher m;
    m.templates["t"] = gray_noise(30, 20, 9);
    expect_same(m, frame, "t", 0.8);
    EXPECT_EQ(m.match(frame, "t").score, 0.0);
}

TEST(FastMatcher, TemplateAsLargeAsTheFrameOrLarger) {
    cv::Mat frame = gray_noise(200, 100, 12);
    TemplateMatcher m;
    m.templates["same"] = frame.clone();
    m.templates["wider"] = gray_noise(201, 100, 13);
    m.templates["taller"] = gray_noise(50, 101, 14);
    m.templates["almost"] = frame(cv::Rect(1, 1, 199, 99)).clone();
    for (const char* name : {"same", "wider", "taller", "almost"})
        expect_same(m, frame, name, 0.8);
    EXPECT_TRUE(m.match(frame, "same").found);
    EXPECT_FALSE(m.match(frame, "wider").found);
    EXPECT_EQ(m.match(frame, "wider").score, 0.0);
}

TEST(FastMatcher, OnePixelWideAndHighTemplates) {
    cv::Mat frame = gray_noise(320, 240, 21);
    TemplateMatcher m;
    m.templates["column"] = frame(cv::Rect(100, 50, 1, 40)).clone();
    m.templates["row"] = frame(cv::Rect(30, 200, 60, 1)).clone();
    m.templates["dot"] = frame(cv::Rect(5, 5, 1, 1)).clone();
    for (const char* name : {"column", "row", "dot"})
        for (double threshold : {0.8, 0.99, 1.0})
            expect_same(m, frame, name, threshold);
}

// The filter's premise: the fast score lies within its bound of OpenCV's score.
TEST(FastMatcher, FastScoresLieWithinTheirBound) {
    double worst_ratio = 0.0;
    for (int trial = 0; trial < 6; ++trial) {
        cv::Mat frame = test::noise_image(520, 360, 40 + trial);
        if (trial % 3 == 1) frame = frame / 16;
        if (trial % 3 == 2) frame = frame / 128 + cv::Scalar::all(60);
        cv::Mat gray;
        cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
        // Offset and size grow with the trial, from 48 by 24 to 148 by 69, so the bound is checked
        // on several template areas.
        cv::Mat templ = gray(cv::Rect(37 * trial, 20 + 11 * trial, 48 + 20 * trial, 24 + 9 * trial)).clone();
        FastMatcher fast;
        auto prepared = fast.prepare(frame);
        ApproximateScores approx = fast.approximate_scores(*prepared, "t", templ);
        cv::Mat literal;
        // Uses the grey conversion made here, while the fast matcher was given the colour frame,
        // so its own conversion has to give the same pixels for the bound to hold.
        cv::matchTemplate(gray, templ, literal, cv::TM_CCOEFF_NORMED);
        ASSERT_EQ(approx.scores.size(), literal.size());
        for (int y = 0; y < literal.rows; ++y)
            for (int x = 0; x < literal.cols; ++x) {
                const double a = approx.scores.at<float>(y, x), b = approx.bounds.at<float>(y, x);
                if (std::abs(a) + b >= 1.0) continue;  // OpenCV may saturate there
                const double err = std::abs(literal.at<float>(y, x) - a);
                ASSERT_LE(err, b) << "trial " << trial << " at " << x << "," << y;
                worst_ratio = std::max(worst_ratio, err / b);
            }
    }
    std::cout << "largest error / bound: " << worst_ratio << "\n";
}

// Full-size frames: some template spectra kept, some transformed again for every
// frame; the answers stay the same whatever the budget.
TEST(FastMatcher, NormalFramesWithStoredAndUnstoredSpectra) {
    cv::Mat frame = test::noise_image(1920, 1080, 77);
    cv::Mat gray;
    cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
    TemplateMatcher m;
    m.templates["combat_screen"] = gray(cv::Rect(700, 500, 300, 90)).clone();
    m.templates["retreat"] = gray_noise(120, 50, 5);
    m.templates["buff_select"] = gray(cv::Rect(1500, 900, 60, 40)).clone();
    const std::size_t one = FastMatcher::spectrum_bytes(FastMatcher::kNormalFrameSize);
    m.fast_matcher().set_spectrum_budget(one);
    m.fast_matcher().preload(m.templates, FastMatcher::kNormalFrameSize);
    EXPECT_EQ(m.fast_matcher().stored_spectra(), 1u);  // "retreat", the first row
    for (const char* name : {"combat_screen", "retreat", "buff_select"})
        expect_same(m, frame, name, 0.8);
    m.fast_matcher().set_spectrum_budget(0);
    EXPECT_EQ(m.fast_matcher().stored_spectra(), 0u);
    for (const char* name : {"combat_screen", "retreat", "buff_select"})
        expect_same(m, frame, name, 0.8);
    // Kept as the frames compute them, within the budget.
    m.fast_matcher().set_spectrum_budget(2 * one);
    for (const char* name : {"combat_screen", "retreat", "buff_select"})
        expect_same(m, frame, name, 0.8);
    EXPECT_EQ(m.fast_matcher().stored_spectra(), 2u);
    EXPECT_LE(m.fast_matcher().stored_spectrum_bytes(), 2 * one);
    EXPECT_EQ(user_plan_caches(), 1) << "kept in the user's cache, shared by every program folder";
}

TEST(FastMatcher, FrameEditedInPlaceIsPreparedAgain) {
    cv::Mat frame = gray_noise(300, 200, 8);
    TemplateMatcher m;
    m.templates["t"] = gray_noise(30, 20, 99);
    // This first match matters: it gives the matcher a chance to keep data for this buffer before
    // the pixels change under the same address.
    EXPECT_FALSE(m.match(frame, "t").found);
    m.templates["t"].copyTo(frame(cv::Rect(100, 50, 30, 20)));
    const MatchResult r = m.match(frame, "t");
    EXPECT_TRUE(r.found);
    // The centre is the corner plus half the size: 100 + 30 / 2 = 115 and 50 + 20 / 2 = 60.
    EXPECT_EQ(r.center, cv::Point(115, 60));
}

TEST(FastMatcher, TemplateReplacedAfterUseIsTransformedAgain) {
    cv::Mat frame = gray_noise(300, 200, 8);
    TemplateMatcher m;
    m.templates["t"] = frame(cv::Rect(10, 10, 30, 20)).clone();
    EXPECT_EQ(m.match(frame, "t").center, cv::Point(25, 20));
    // Size and type are unchanged, so copyTo reuses the buffer and the data pointer stays the
    // same. A cache keyed on name, address or size alone would still answer (25, 20).
    frame(cv::Rect(200, 150, 30, 20)).copyTo(m.templates["t"]);  // same buffer, new content
    EXPECT_EQ(m.match(frame, "t").center, cv::Point(215, 160));
    // This time both the buffer and the width change under the same name.
    m.templates["t"] = frame(cv::Rect(100, 100, 40, 20)).clone();
    EXPECT_EQ(m.match(frame, "t").center, cv::Point(120, 110));
}

TEST(FastMatcher, EmptyFrameAndUnknownName) {
    TemplateMatcher m;
    m.templates["t"] = gray_noise(10, 10, 1);
    EXPECT_FALSE(m.match(cv::Mat(), "t").found);
    EXPECT_TRUE(m.match_all(cv::Mat(), "t").empty());
    EXPECT_FALSE(m.match(gray_noise(50, 50, 2), "missing").found);
    // Preparing an empty frame still has to return something that can be dereferenced; the miss
    // comes from the match itself.
    auto prepared = m.prepare(cv::Mat());
    EXPECT_FALSE(m.match_if_found(*prepared, "t").has_value());
}

// Detection on the fast path equals a first-match walk of the table on the literal one.
TEST(FastDetection, EqualsLiteralFirstMatchWalk) {
    cv::Mat frame = test::noise_image(640, 400, 55);
    cv::Mat gray;
    cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
    TemplateMatcher m;
    cv::RNG rng(3);
    int i = 0;
    for (const auto& row : STATE_CHECKS) {
        const int w = rng.uniform(8, 80), h = rng.uniform(6, 50);
        m.templates[std::string(row.template_name)] = gray_noise(w, h, 1000 + i++);
    }
    m.templates["event_dice"] = gray(cv::Rect(200, 100, 50, 30)).clone();
    m.templates["boss_node"] = gray(cv::Rect(20, 300, 40, 30)).clone();
    auto literal_walk = [&](std::optional<cv::Point>& pos) {
        for (const auto& row : STATE_CHECKS) {
            MatchResult r = m.literal_match(frame, row.template_name, threshold_for(row.template_name));
            if (r.found) {
                pos = r.center;
                return row.state;
            }
        }
        return GameState::UNKNOWN;
    };
    std::optional<cv::Point> expected_pos;
    const GameState expected = literal_walk(expected_pos);
    EXPECT_EQ(expected, GameState::EVENT_DICE);
    StateDetector detector(m);
    EXPECT_EQ(detector.detect(frame), expected);
    EXPECT_EQ(detector.last_pos, expected_pos);
    std::vector<TraceEntry> trace;
    StateDetector traced(m);
    EXPECT_EQ(traced.detect(frame, {}, {}, &trace), expected);
    for (const auto& t : trace)
        if (t.outcome == TraceEntry::Outcome::Miss)
            EXPECT_EQ(t.score, m.literal_match(frame, t.step.template_name, 0.8).score)
                << t.step.template_name;
}

}  // namespace
}  // namespace kestrow
