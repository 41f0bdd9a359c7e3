// The run journal's cost on the run's thread for a 1920x1080 frame: a frame of a look
// seen before (most turns: the small grey copy and the comparison only), and a frame of
// a new look (the copy handed to the writer; the PNG is written on the journal's thread).
// For scale, the PNG encoding that the writer does instead of the run.
#include <benchmark/benchmark.h>

#include <filesystem>

#include <opencv2/imgproc.hpp>

#include "core/matcher/image_io.h"
#include "core/templatekit/run_journal.h"

namespace {

using namespace kestrow;

cv::Mat frame_of(int seed) {
    cv::Mat img(1080, 1920, CV_8UC3);
    cv::RNG rng(static_cast<std::uint64_t>(seed));
    rng.fill(img, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(img, img, cv::Size(9, 9), 3);
    return img;
}

std::filesystem::path scratch() {
    auto dir = std::filesystem::temp_directory_path() / "kestrow_journal_bench";
    std::filesystem::remove_all(dir);
    return dir;
}

void BM_SeenLook(benchmark::State& state) {
    RunJournal journal(scratch(), {});
    const cv::Mat frame = frame_of(1);
    journal.offer(frame, GameState::MAIN_MENU, std::string("main_menu"), 1.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(journal.offer(frame, GameState::MAIN_MENU, std::string("main_menu"), 1.0));
    journal.flush();
}
BENCHMARK(BM_SeenLook)->Unit(benchmark::kMicrosecond);

void BM_NewLook(benchmark::State& state) {
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 20; ++i)
        frames.push_back(frame_of(i + 10));
    const auto dir = scratch();
    std::size_t i = 0;
    int taken = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A journal of its own each time, so that every frame is a new look; the wait for
        // the writer is outside the timing.
        auto journal = std::make_unique<RunJournal>(dir, JournalLimits{5, 1ull << 30});
        state.ResumeTiming();
        taken += journal->offer(frames[i++ % frames.size()], GameState::MAP_SCREEN, std::nullopt, 0.0);
        state.PauseTiming();
        journal.reset();
        state.ResumeTiming();
    }
    state.counters["taken"] = taken;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_NewLook)->Unit(benchmark::kMicrosecond)->Iterations(40);

void BM_PngEncodeForScale(benchmark::State& state) {
    const cv::Mat frame = frame_of(3);
    const auto file = std::filesystem::temp_directory_path() / "kestrow_journal_bench.png";
    for (auto _ : state)
        benchmark::DoNotOptimize(imwrite_unicode(file, frame));
    std::filesystem::remove(file);
}
BENCHMARK(BM_PngEncodeForScale)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
