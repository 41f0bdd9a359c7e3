/*
 * Checks that template matching gives the same answers with worker threads as without. A scene is
 * a noise frame plus a set of templates, some cut out of that frame and the rest unrelated noise.
 * One test runs the detector over a scene without workers, repeats it with them and compares the
 * results field by field. The other works out its expected answers up front, then lets three
 * threads share a matcher and a prepared frame while the main thread keeps changing a setting.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/matcher/fast_matcher.h"
#include "core/matcher/state_detector.h"
#include "core/matcher/template_matcher.h"
#include "tests/support/test_images.h"

namespace kestrow {
namespace {

// Every fourth row of the detection table has a template; the rows in `present`
// show theirs on the frame, the others are noise the frame doesn't hold.
struct Scene {
    cv::Mat frame;
    std::map<std::string, cv::Mat, std::less<>> templates;
};

// Cut-outs sit on a grid four wide. The widest template is 24 + 6 * 9 = 78 pixels, so the last
// column ends by 480 + 78 = 558 of 640. Three grid rows fit, down to 280 + 44 = 324 of 360; a
// thirteenth cut-out would start at y = 400 and the crop would throw.
Scene scene(std::initializer_list<std::size_t> present, std::uint32_t seed) {
    Scene s;
    s.frame = test::noise_image(640, 360, seed);
    cv::Mat gray;
    cv::cvtColor(s.frame, gray, cv::COLOR_BGR2GRAY);
    int placed = 0;
    for (std::size_t row = 0; row < STATE_CHECKS.size(); row += 4) {
        const std::string name(STATE_CHECKS[row].template_name);
        const int w = 24 + static_cast<int>(row % 7) * 9, h = 16 + static_cast<int>(row % 5) * 7;
        if (std::find(present.begin(), present.end(), row) != present.end()) {
            // The clone owns its pixels; a bare crop would be a view into `gray`.
            s.templates[name] =
                gray(cv::Rect(30 + 150 * (placed % 4), 40 + 120 * (placed / 4), w, h)).clone();
            ++placed;
        } else {
            // Row numbers stay below 131, so seed * 131 + row gives the rows of neighbouring
            // scenes different noise.
            s.templates[name] = test::noise_gray(w, h, seed * 131 + static_cast<std::uint32_t>(row));
        }
    }
    return s;
}

struct Outcome {
    GameState state;
    std::optional<cv::Point> pos;
    double conf;
    std::optional<std::string> templ;
    std::vector<std::pair<TraceEntry::Outcome, double>> trace;
};

// Builds a new matcher per call, so a run can't profit from what an earlier one left in its
// matcher. Without `traced` the outcome's trace stays empty.
Outcome detect_with(const Scene& s, int threads, const std::set<std::string, std::less<>>& skip,
                    bool traced) {
    TemplateMatcher matcher;
    matcher.templates = s.templates;
    matcher.fast_matcher().set_worker_threads(threads);
    StateDetector detector(matcher);
    std::vector<TraceEntry> trace;
    Outcome o;
    o.state = detector.detect(s.frame, skip, {}, traced ? &trace : nullptr);
    o.pos = detector.last_pos;
    o.conf = detector.last_conf;
    o.templ = detector.last_template;
    for (const auto& t : trace)
        o.trace.emplace_back(t.outcome, t.score);
    return o;
}

// Worker threads evaluate later rows ahead of the caller; the first match in table
// order still decides, with the same position, score and trace as one thread.
TEST(ParallelDetection, SameOutcomeAsOneThread) {
    struct Case {
        const char* what;
        std::initializer_list<std::size_t> present;
        std::set<std::string, std::less<>> skip;
    };
    const std::string first_row(STATE_CHECKS[0].template_name);
    const Case cases[] = {
        {"nothing shown", {}, {}},
        {"first row", {0}, {}},
        {"an early and a late row", {8, 64}, {}},
        {"the last row with a template", {72}, {}},
        {"two rows, the first skipped", {0, 40}, {first_row}},
    };
    std::uint32_t seed = 300;
    for (const Case& c : cases) {
        const Scene s = scene(c.present, ++seed);
        for (bool traced : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (traced ? ", traced" : ""));
            const Outcome one = detect_with(s, 0, c.skip, traced);
            for (int threads : {1, 3}) {
                const Outcome many = detect_with(s, threads, c.skip, traced);
                EXPECT_EQ(many.state, one.state) << threads << " threads";
                EXPECT_EQ(many.pos, one.pos);
                // Exact equality on doubles: a score that is merely close fails.
                EXPECT_EQ(many.conf, one.conf);
                EXPECT_EQ(many.templ, one.templ);
                EXPECT_EQ(many.trace, one.trace);
            }
        }
    }
}

// Several threads matching on one matcher at once, while the spectrum budget
// changes under them: every answer is still the literal one.
TEST(ParallelDetection, ConcurrentMatchesWhileTheBudgetChanges) {
    const Scene s = scene({4, 20, 52}, 77);
    TemplateMatcher matcher;
    matcher.templates = s.templates;
    std::vector<std::pair<std::string, MatchResult>> expected;
    for (const auto& [name, templ] : s.templates)
        expected.emplace_back(name, matcher.literal_match(s.frame, name));
    auto prepared = matcher.prepare(s.frame);
    std::vector<std::thread> threads;
    std::vector<int> wrong(3, 0);
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            // Thread 0 takes names 0, 2, 4 and so on, thread 1 takes 1, 3, 5, thread 2 takes 2, 4,
            // 6, so threads 0 and 2 can meet on one template. Each counts into its own element of
            // `wrong`, which needs no lock.
            for (int round = 0; round < 3; ++round)
                for (std::size_t i = t; i < expected.size(); i += 2) {
                    const MatchResult r = matcher.match(*prepared, expected[i].first);
                    if (r.found != expected[i].second.found || r.score != expected[i].second.score ||
                        r.center != expected[i].second.center)
                        ++wrong[t];
                }
        });
    // Even k sets 64 MiB and odd k sets 0, so the budget swings between the two while the threads
    // match.
    for (int k = 0; k < 20; ++k)
        matcher.fast_matcher().set_spectrum_budget(k % 2 ? 0 : std::size_t{64} << 20);
    // The join comes before `wrong` is read and before the locals captured by reference go away.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong, std::vector<int>(3, 0));
}

}  // namespace
}  // namespace kestrow
