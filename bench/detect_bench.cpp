// A full detection pass on a 1920x1080 frame with a 76-template library of
// realistic sizes, for a frame that matches nothing and for one decided late
// (buff_select, row 71) and early (combat_screen, row 2).
#include <benchmark/benchmark.h>

#include <random>

#include <opencv2/imgproc.hpp>

#include "core/matcher/state_detector.h"

namespace {

using namespace kestrow;

// The fixed seed gives the same picture on each run, so timings compare like with like. The upper
// bound 256 is exclusive, giving bytes 0 to 255; the blur then ties neighbouring pixels together,
// as in a real picture.
cv::Mat noise(int w, int h, std::uint32_t seed) {
    cv::Mat img(h, w, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(img, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(img, img, cv::Size(5, 5), 1.5);
    return img;
}

// Holds the templates and the three frames. The order matters: the empty frame is made by its
// initialiser, the constructor then fills the matcher, and only after that can with_template cut a
// template into a copy of the frame.
struct Library {
    TemplateMatcher matcher;
    cv::Mat empty_frame = noise(1920, 1080, 1);
    cv::Mat late_frame;
    cv::Mat early_frame;

    Library() {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> width(40, 500);
        std::uniform_int_distribution<int> height(30, 160);
        std::uint32_t seed = 100;
        for (const auto& row : STATE_CHECKS) {
            // Several rows may name the same template. Skipping repeats keeps one picture per name
            // and doesn't use up a size or a seed.
            if (matcher.exists(row.template_name)) continue;
            cv::Mat gray;
            cv::cvtColor(noise(width(rng), height(rng), seed++), gray, cv::COLOR_BGR2GRAY);
            matcher.templates.emplace(std::string(row.template_name), gray);
        }
        late_frame = with_template("buff_select", 700, 500);
        early_frame = with_template("combat_screen", 300, 200);
    }

    // Pastes the template with three equal channels, which turn back into the same grey values, so
    // the match is exact. The rectangle must fit the frame: the widest template at x 700 ends at
    // 1200 of 1920, and the tallest at y 500 ends at 660 of 1080.
    cv::Mat with_template(std::string_view name, int x, int y) const {
        cv::Mat frame = empty_frame.clone();
        cv::Mat bgr;
        cv::cvtColor(matcher.templates.find(name)->second, bgr, cv::COLOR_GRAY2BGR);
        bgr.copyTo(frame(cv::Rect(x, y, bgr.cols, bgr.rows)));
        return frame;
    }
};

// Built once on first use and shared by the benchmarks. They fetch their frame from it before
// run_pass starts its loop, so the construction isn't timed.
const Library& library() {
    static const Library lib;
    return lib;
}

// Comparing with the expected state guards the meaning of the figure: a pass that stopped at
// another row would time a different amount of work.
void run_pass(benchmark::State& state, const cv::Mat& frame, GameState expected) {
    StateDetector detector(library().matcher);
    for (auto _ : state) {
        GameState got = detector.detect(frame);
        if (got != expected) state.SkipWithError("unexpected state");
        benchmark::DoNotOptimize(got);
    }
    state.counters["templates"] = static_cast<double>(library().matcher.templates.size());
}

void BM_DetectNoMatch(benchmark::State& state) {
    run_pass(state, library().empty_frame, GameState::UNKNOWN);
}
void BM_DetectLateRow(benchmark::State& state) {
    run_pass(state, library().late_frame, GameState::BUFF_SELECT);
}
void BM_DetectEarlyRow(benchmark::State& state) {
    run_pass(state, library().early_frame, GameState::COMBAT);
}

// Fixed counts replace the library's own search for a suitable number of iterations, which bounds
// the running time of these slow passes.
BENCHMARK(BM_DetectNoMatch)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DetectLateRow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DetectEarlyRow)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
