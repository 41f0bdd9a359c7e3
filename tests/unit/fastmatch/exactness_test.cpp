#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "core/config/paths.h"
#include "core/matcher/fast_matcher.h"
#include "core/matcher/literal_tiles.h"
#include "core/matcher/state_detector.h"
#include "core/matcher/template_matcher.h"
#include "tests/support/test_images.h"
#include "tests/unit/fastmatch/program_folder_environment.h"

namespace kestrow {
namespace {

const auto* const kProgramFolder = ::testing::AddGlobalTestEnvironment(new test::ProgramFolderEnvironment);

// What the IPP switch read inside each matching call, and on which thread.
struct IppRecord {
    std::thread::id thread;
    bool ipp_in_use;
};
// Guards the list below, because the probe is called from the detection helpers as well as from
// the test's thread.
std::mutex records_mutex;
std::vector<IppRecord> records;

void record_ipp(bool ipp_in_use) {
    std::lock_guard lock(records_mutex);
    records.push_back({std::this_thread::get_id(), ipp_in_use});
}

// Installs the probe for one scope. The list is cleared before the probe is set, so records of an
// earlier scope can't mix in, and the destructor removes the probe so later matching calls record
// nothing.
class IppProbeScope {
  public:
    IppProbeScope() {
        std::lock_guard lock(records_mutex);
        records.clear();
        set_ipp_probe(&record_ipp);
    }
    ~IppProbeScope() { set_ipp_probe(nullptr); }
    // Returns a copy made under the lock, so the caller can walk it without holding the mutex.
    std::vector<IppRecord> taken() const {
        std::lock_guard lock(records_mutex);
        return records;
    }
};

TEST(OpenCvBuildCheck, WarnsOfIppAndOfAnotherVersion) {
    struct Case {
        const char* version;
        const char* ipp;
        int warnings;
        const char* mentions;
    };
    // An empty IPP string counts as no IPP, just as "disabled" does. Any version other than 4.6.0
    // warns, even 4.6.1, which differs in the patch number alone. The two causes add up:
    // "4.10.0-dev" with an IPP build gives 2 warnings.
    const Case cases[] = {
        {"4.6.0", "disabled", 0, ""},
        {"4.6.0", "", 0, ""},
        {"4.6.0", "ippIP AVX2 (l9) 2021.8.0 (-) Feb 23 2023", 1, "IPP"},
        {"4.8.0", "disabled", 1, "4.8.0"},
        {"4.6.1", "disabled", 1, "4.6.1"},
        {"4.10.0-dev", "ippIP SSE4.2 (y8)", 2, "4.10.0-dev"},
        {"unknown", "disabled", 1, "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " / " + c.ipp);
        const auto warnings = opencv_build_warnings(c.version, c.ipp);
        ASSERT_EQ(static_cast<int>(warnings.size()), c.warnings);
        // Looks at the last warning, so in the case with two the version warning has to come after
        // the IPP one.
        if (c.warnings > 0) EXPECT_NE(warnings.back().find(c.mentions), std::string::npos) << warnings.back();
    }
}

// IPP requested on: every matching call, on the caller's thread and on the
// detection helpers, runs with it off, answers as the literal path, and leaves the
// caller's own setting as it was.
TEST(IppSwitch, OffOnEveryMatchingThread) {
    cv::Mat frame = test::noise_image(640, 360, 21);
    cv::Mat gray;
    cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
    TemplateMatcher m;
    std::size_t row = 0;
    for (const auto& check : STATE_CHECKS) {
        // Gives a template to rows 0, 6, 12 and so on. The increment happens here, so row is
        // already 1, 7, 13 below when it sets the size and seed.
        if (row++ % 6) continue;
        m.templates[std::string(check.template_name)] =
            test::noise_gray(30 + row % 40, 20 + row % 25, static_cast<std::uint32_t>(row));
    }
    const std::string shown(STATE_CHECKS[60].template_name);
    // Row 60 is a multiple of 6 and got noise above; this replaces it with a crop of the frame, so
    // the frame shows exactly that state.
    m.templates[shown] = gray(cv::Rect(300, 200, 64, 40)).clone();
    // Two helpers plus the calling thread give the three thread ids expected at the end.
    m.fast_matcher().set_worker_threads(2);

    cv::ipp::setUseIPP(true);
    const bool requested = cv::ipp::useIPP();  // stays false where OpenCV has no IPP
    const IppProbeScope probe;

    StateDetector detector(m);
    const GameState state = detector.detect(frame);
    EXPECT_EQ(state, STATE_CHECKS[60].state);
    for (const auto& [name, templ] : m.templates) {
        const MatchResult fast = m.match(frame, name);
        const MatchResult literal = m.literal_match(frame, name);
        EXPECT_EQ(fast.found, literal.found) << name;
        EXPECT_EQ(fast.score, literal.score) << name;
        EXPECT_EQ(fast.center, literal.center) << name;
        EXPECT_EQ(m.match_all(frame, name, 0.5), m.literal_match_all(frame, name, 0.5)) << name;
    }

    const auto taken = probe.taken();
    std::set<std::thread::id> threads;
    for (const IppRecord& r : taken) {
        EXPECT_FALSE(r.ipp_in_use);
        threads.insert(r.thread);
    }
    EXPECT_TRUE(threads.count(std::this_thread::get_id()));
    EXPECT_GE(threads.size(), 3u) << "the caller and both helpers";
    // Compared with the value read before matching, not with true, so the check also holds on a
    // build where the request for IPP has no effect.
    EXPECT_EQ(cv::ipp::useIPP(), requested);
    cv::ipp::setUseIPP(false);
}

// A frame holding the template blended with noise so that its best score lies at
// `target`: returns the frame and the literal best score.
std::pair<cv::Mat, double> frame_at_score(const cv::Mat& base, const cv::Mat& templ, cv::Point at,
                                          double target, std::uint32_t seed) {
    // Bisects on the share of noise: 0 leaves the template untouched, 1 is pure noise, and the
    // score falls as the share grows. If a mix of 0.5 scores below the target, hi becomes 0.5 and
    // 0.25 is tried next. After 30 steps the last attempt is returned even if it isn't within
    // 2e-4, so callers must use the returned score, not the target.
    const cv::Mat disturbance = test::noise_gray(templ.cols, templ.rows, seed);
    double lo = 0.0, hi = 1.0;
    std::pair<cv::Mat, double> best{base.clone(), 0.0};
    for (int step = 0; step < 30; ++step) {
        const double mix = (lo + hi) / 2;
        cv::Mat frame = base.clone();
        cv::Mat patch;
        cv::addWeighted(templ, 1.0 - mix, disturbance, mix, 0.0, patch);
        patch.copyTo(frame(cv::Rect(at, templ.size())));
        cv::Mat scores;
        cv::matchTemplate(frame, templ, scores, cv::TM_CCOEFF_NORMED);
        double max_value = 0.0;
        cv::minMaxLoc(scores, nullptr, &max_value);
        best = {frame, max_value};
        if (std::abs(max_value - target) < 2e-4) break;
        (max_value > target ? lo : hi) = mix;
    }
    return best;
}

// Frames built so that the best score sits at a detection threshold, textured, dark
// and near-flat, with both bounds: the fast answers equal the literal ones at the
// score itself and one float step either side, and every fast score lies within its
// bound of OpenCV's.
TEST(ErrorBounds, FramesAtTheThreshold) {
    struct Kind {
        const char* what;
        double scale, offset;
    };
    // Scale and offset squeeze the 8-bit range: dark keeps values from 0 to 16, near flat from 100
    // to 104. With so little variance in a window, rounding errors weigh far more in the
    // normalised score.
    const Kind kinds[] = {{"textured", 1.0, 0.0}, {"dark", 1.0 / 16, 0.0}, {"near flat", 1.0 / 64, 100.0}};
    double worst_ratio[2] = {0.0, 0.0};
    std::uint32_t seed = 60;
    for (const Kind& k : kinds)
        for (double target : {0.8, 0.85, 0.95}) {
            ++seed;
            cv::Mat base = test::noise_gray(560, 340, seed);
            base.convertTo(base, CV_8U, k.scale, k.offset);
            const cv::Mat templ = test::noise_gray(70, 44, seed + 500);
            cv::Mat scaled_templ;
            templ.convertTo(scaled_templ, CV_8U, k.scale, k.offset);
            const auto [frame, score] = frame_at_score(base, scaled_templ, {230, 150}, target, seed + 900);
            // The score was read from a float map, so this cast loses nothing and nextafter moves
            // by exactly one step of the map's own precision.
            const float s = static_cast<float>(score);
            for (ErrorBound bound : {ErrorBound::Typical, ErrorBound::Rigorous}) {
                const int b = bound == ErrorBound::Typical ? 0 : 1;
                SCOPED_TRACE(std::string(k.what) + " at " + std::to_string(target) +
                             (b ? ", rigorous" : ", typical"));
                TemplateMatcher m;
                m.fast_matcher().set_error_bound(bound);
                m.templates["t"] = scaled_templ;
                for (double threshold : {static_cast<double>(s), static_cast<double>(std::nextafter(s, 2.0f)),
                                         static_cast<double>(std::nextafter(s, 0.0f))}) {
                    const MatchResult literal = m.literal_match(frame, "t", threshold);
                    const MatchResult fast = m.match(frame, "t", threshold);
                    EXPECT_EQ(fast.found, literal.found) << threshold;
                    EXPECT_EQ(fast.score, literal.score);
                    EXPECT_EQ(fast.center, literal.center);
                    const auto if_found = m.match_if_found(*m.prepare(frame), "t", threshold);
                    EXPECT_EQ(if_found.has_value(), literal.found) << threshold;
                    EXPECT_EQ(m.match_all(frame, "t", threshold), m.literal_match_all(frame, "t", threshold));
                }
                // The threshold is inclusive: a score equal to it is found, while one float step
                // higher is not.
                EXPECT_TRUE(m.match(frame, "t", s).found);
                EXPECT_FALSE(m.match(frame, "t", std::nextafter(s, 2.0f)).found);

                auto prepared = m.prepare(frame);
                const ApproximateScores approx =
                    m.fast_matcher().approximate_scores(*prepared, "t", scaled_templ);
                cv::Mat literal;
                cv::matchTemplate(frame, scaled_templ, literal, cv::TM_CCOEFF_NORMED);
                ASSERT_EQ(approx.scores.size(), literal.size());
                for (int y = 0; y < literal.rows; ++y)
                    for (int x = 0; x < literal.cols; ++x) {
                        const double a = approx.scores.at<float>(y, x), e = approx.bounds.at<float>(y, x);
                        if (std::abs(a) + e >= 1.0) continue;  // OpenCV may saturate there
                        const double err = std::abs(literal.at<float>(y, x) - a);
                        // The bound is per position, so a single pixel outside it fails the test.
                        // The ratio below is only printed, to show how much room each bound
                        // leaves.
                        ASSERT_LE(err, e) << x << "," << y;
                        worst_ratio[b] = std::max(worst_ratio[b], err / e);
                    }
            }
        }
    std::cout << "largest error / bound: typical " << worst_ratio[0] << ", rigorous " << worst_ratio[1]
              << "\n";
}

}  // namespace
}  // namespace kestrow
