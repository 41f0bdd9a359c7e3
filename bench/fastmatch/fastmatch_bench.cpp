// The literal and the fast detection pass side by side on the same frames: a
// 1920x1080 frame that matches nothing, one decided late (buff_select, row 71) and
// one decided early (combat_screen, row 2), with a 76-template library of realistic
// sizes loaded from files. Prints ms per pass and the ratio, the library's load
// time, and the resident memory the fast path adds for several spectrum budgets.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>

#include <opencv2/imgproc.hpp>

#include "core/config/paths.h"
#include "core/log/log.h"
#include "core/matcher/fast_matcher.h"
#include "core/matcher/image_io.h"
#include "core/matcher/state_detector.h"

namespace {

using namespace kestrow;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Process CPU time: on a machine shared with other builds, wall time mostly
// measures the others; the ratio of CPU times is the stable figure.
double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double resident_mb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

cv::Mat noise(int w, int h, std::uint32_t seed) {
    cv::Mat img(h, w, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(img, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(img, img, cv::Size(5, 5), 1.5);
    return img;
}

struct Setup {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "kestrow_fastmatch_bench";
    cv::Mat empty_frame = noise(1920, 1080, 1);
    cv::Mat late_frame;
    cv::Mat early_frame;
    std::unique_ptr<TemplateMatcher> matcher;
    double load_ms = 0.0;
    double rss_before_mb = 0.0;
    double rss_loaded_mb = 0.0;
    double first_pass_ms = 0.0;
    double rss_first_pass_mb = 0.0;

    Setup() {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "templates");
        set_base_dir(dir);  // the plan cache goes beside the bench's templates
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> width(40, 500);
        std::uniform_int_distribution<int> height(30, 160);
        std::uint32_t seed = 100;
        std::map<std::string, bool> written;
        for (const auto& row : STATE_CHECKS) {
            if (written[std::string(row.template_name)]) continue;
            written[std::string(row.template_name)] = true;
            imwrite_unicode(dir / "templates" / (std::string(row.template_name) + ".png"),
                            noise(width(rng), height(rng), seed++));
        }
        // Plans are made (and their wisdom stored) before anything is timed.
        plans_for(fft_size_for(FastMatcher::kNormalFrameSize));
        rss_before_mb = resident_mb();
        const auto t0 = Clock::now();
        matcher = std::make_unique<TemplateMatcher>(dir / "templates");
        load_ms = ms_since(t0);
        rss_loaded_mb = resident_mb();
        // The first pass keeps the spectra it computes (within the budget).
        const auto t1 = Clock::now();
        StateDetector(*matcher).detect(empty_frame.clone());
        first_pass_ms = ms_since(t1);
        rss_first_pass_mb = resident_mb();
        late_frame = with_template("buff_select", 700, 500);
        early_frame = with_template("combat_screen", 300, 200);
    }

    cv::Mat with_template(std::string_view name, int x, int y) const {
        cv::Mat frame = empty_frame.clone();
        cv::Mat bgr;
        cv::cvtColor(matcher->templates.find(name)->second, bgr, cv::COLOR_GRAY2BGR);
        bgr.copyTo(frame(cv::Rect(x, y, bgr.cols, bgr.rows)));
        return frame;
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

// The literal pass: a first-match walk of the table with one whole-frame
// cv::matchTemplate per row, as detection did before.
GameState literal_pass(const TemplateMatcher& m, const cv::Mat& frame) {
    for (const auto& row : STATE_CHECKS) {
        if (!m.exists(row.template_name)) continue;
        if (m.literal_match(frame, row.template_name, threshold_for(row.template_name)).found) return row.state;
    }
    return GameState::UNKNOWN;
}

std::map<std::string, double> pass_ms;  // mean ms per pass, by benchmark name

template <class Pass>
void timed(benchmark::State& state, const std::string& key, GameState expected, Pass pass) {
    double total = 0.0, cpu = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const double c0 = cpu_ms();
        GameState got = pass();
        cpu += cpu_ms() - c0;
        total += ms_since(t0);
        if (got != expected) state.SkipWithError("unexpected state");
        benchmark::DoNotOptimize(got);
    }
    pass_ms[key] = total / static_cast<double>(state.iterations());
    pass_ms[key + "/cpu"] = cpu / static_cast<double>(state.iterations());
}

void run(benchmark::State& state, const char* key, const cv::Mat& frame, GameState expected, bool fast) {
    Setup& s = setup();
    StateDetector detector(*s.matcher);
    if (fast) {
        // A new frame buffer every pass, as from capture: nothing carries over.
        timed(state, std::string("fast/") + key, expected, [&] { return detector.detect(frame.clone()); });
    } else {
        timed(state, std::string("literal/") + key, expected, [&] { return literal_pass(*s.matcher, frame); });
    }
}

void BM_LiteralNoMatch(benchmark::State& st) { run(st, "no match", setup().empty_frame, GameState::UNKNOWN, false); }
void BM_FastNoMatch(benchmark::State& st) { run(st, "no match", setup().empty_frame, GameState::UNKNOWN, true); }
void BM_LiteralLateRow(benchmark::State& st) { run(st, "late row", setup().late_frame, GameState::BUFF_SELECT, false); }
void BM_FastLateRow(benchmark::State& st) { run(st, "late row", setup().late_frame, GameState::BUFF_SELECT, true); }
void BM_LiteralEarlyRow(benchmark::State& st) { run(st, "early row", setup().early_frame, GameState::COMBAT, false); }
void BM_FastEarlyRow(benchmark::State& st) { run(st, "early row", setup().early_frame, GameState::COMBAT, true); }

BENCHMARK(BM_LiteralNoMatch)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FastNoMatch)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_LiteralLateRow)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FastLateRow)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_LiteralEarlyRow)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FastEarlyRow)->Unit(benchmark::kMillisecond)->Iterations(5);

// A freshly loaded library with `configure` applied, its spectra preloaded and one
// pass made, so that what follows measures the steady state.
template <class Configure>
std::unique_ptr<TemplateMatcher> warmed_matcher(Configure configure) {
    auto m = std::make_unique<TemplateMatcher>(setup().dir / "templates");
    configure(m->fast_matcher());
    m->fast_matcher().preload(m->templates, FastMatcher::kNormalFrameSize);
    StateDetector(*m).detect(setup().empty_frame.clone());
    return m;
}

// Speed against memory: the no-match pass and the resident memory above the
// unloaded process for several spectrum budgets (spectra not stored are transformed
// again for every frame).
void print_trade_off() {
    Setup& s = setup();
    std::printf("\nspectrum budget   stored   extra resident MB   no-match fast pass cpu ms\n");
    const std::size_t budgets[] = {0, std::size_t{120} << 20, FastMatcher::kDefaultSpectrumBudget,
                                   std::size_t{1} << 40};
    for (std::size_t budget : budgets) {
        malloc_trim(0);
        const double base = resident_mb();
        const auto m = warmed_matcher([&](FastMatcher& fast) { fast.set_spectrum_budget(budget); });
        StateDetector detector(*m);
        double total = 0.0;
        const int passes = 2;
        for (int i = 0; i < passes; ++i) {
            const double c0 = cpu_ms();
            detector.detect(s.empty_frame.clone());
            total += cpu_ms() - c0;
        }
        const std::string label = budget >= (std::size_t{1} << 40) ? std::string("all")
                                                                     : std::to_string(budget >> 20) + " MiB";
        std::printf("%-17s %6zu   %17.0f   %25.0f\n", label.c_str(), m->fast_matcher().stored_spectra(),
                    resident_mb() - base, total / passes);
    }
}

// Worker threads evaluating later templates ahead of the pass: wall time of the
// no-match and late-row passes, and the memory their scratch costs.
void print_threads() {
    Setup& s = setup();
    std::printf("\nworker threads   no-match ms   late-row ms   early-row ms   extra resident MB   (%d cores)\n",
                static_cast<int>(std::thread::hardware_concurrency()));
    for (int threads : {0, 1, 2, 3}) {
        malloc_trim(0);
        const double base = resident_mb();
        const auto m = warmed_matcher([&](FastMatcher& fast) { fast.set_worker_threads(threads); });
        StateDetector detector(*m);
        auto wall = [&](const cv::Mat& frame) {
            const int passes = 3;
            const auto t0 = Clock::now();
            for (int i = 0; i < passes; ++i) detector.detect(frame.clone());
            return ms_since(t0) / passes;
        };
        const double none = wall(s.empty_frame), late = wall(s.late_frame), early = wall(s.early_frame);
        std::printf("%14d %13.0f %13.0f %14.0f %19.0f\n", threads, none, late, early, resident_mb() - base);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Large buffers always come from and go back to the system, so that resident
    // memory shows what is held, not what the allocator keeps for later.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    benchmark::Initialize(&argc, argv);
    Setup& s = setup();
    print_trade_off();
    print_threads();
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nlibrary: %zu templates, load %.0f ms, first fast pass (keeps spectra) %.0f ms, "
                "%zu spectra kept (%.0f MB)\n",
                s.matcher->templates.size(), s.load_ms, s.first_pass_ms, s.matcher->fast_matcher().stored_spectra(),
                s.matcher->fast_matcher().stored_spectrum_bytes() / 1048576.0);
    std::printf("resident memory: %.0f MB before loading, %.0f MB loaded, %.0f MB after the first fast pass "
                "(+%.0f MB), %.0f MB after all passes\n",
                s.rss_before_mb, s.rss_loaded_mb, s.rss_first_pass_mb, s.rss_first_pass_mb - s.rss_before_mb,
                resident_mb());
    std::printf("\npass          literal ms   fast ms   ratio   literal cpu ms   fast cpu ms   cpu ratio\n");
    for (const char* key : {"no match", "late row", "early row"}) {
        const double lit = pass_ms[std::string("literal/") + key], fast = pass_ms[std::string("fast/") + key];
        const double lit_cpu = pass_ms[std::string("literal/") + key + "/cpu"];
        const double fast_cpu = pass_ms[std::string("fast/") + key + "/cpu"];
        if (lit > 0 && fast > 0 && fast_cpu > 0)
            std::printf("%-12s %11.0f %9.0f %6.1fx %16.0f %13.0f %10.1fx\n", key, lit, fast, lit / fast, lit_cpu,
                        fast_cpu, lit_cpu / fast_cpu);
    }
    std::filesystem::remove_all(s.dir);
    benchmark::Shutdown();
    return 0;
}
