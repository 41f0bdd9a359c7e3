// The literal and the fast detection pass side by side on the same frames: a
// 1920x1080 frame that matches nothing, one decided late (buff_select, row 71) and
// one decided early (combat_screen, row 2), with a 76-template library of realistic
// sizes loaded from files. Prints ms per pass and the ratio, the library's load
// time, and the resident memory the fast path adds for several spectrum budgets.
// The no-match pass against its floor (--floor alone): one forward transform of the
// frame and one inverse per template tried, with the matcher's own plans.
// The error bounds: the share of positions each bound sends to exact re-scoring,
// the pass with the typical and the rigorous bound, and single- against
// double-precision transforms of the frame size.
// A typical turn on the simulated game's screens (--turn DIR [ROUNDS]; typical_turn.cpp).
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <malloc.h>

#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "bench/fastmatch/bench_support.h"
#include "bench/fastmatch/typical_turn.h"
#include "core/config/paths.h"
#include "core/log/log.h"
#include "core/matcher/fast_matcher.h"
#include "core/matcher/image_io.h"
#include "core/matcher/literal_tiles.h"
#include "core/matcher/state_detector.h"
#include "core/ocr/process_setup.h"

namespace {

using namespace kestrow;
using bench::cpu_ms;
using bench::floor_cpu_ms;
using bench::fresh_copy;
using bench::median;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double resident_mb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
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
        if (m.literal_match(frame, row.template_name, threshold_for(row.template_name)).found)
            return row.state;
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
        // A frame of new content every pass, as from capture: nothing carries over.
        timed(state, std::string("fast/") + key, expected,
              [&] { return detector.detect(fresh_copy(frame)); });
    } else {
        timed(state, std::string("literal/") + key, expected,
              [&] { return literal_pass(*s.matcher, frame); });
    }
}

void BM_LiteralNoMatch(benchmark::State& st) {
    run(st, "no match", setup().empty_frame, GameState::UNKNOWN, false);
}
void BM_FastNoMatch(benchmark::State& st) {
    run(st, "no match", setup().empty_frame, GameState::UNKNOWN, true);
}
void BM_LiteralLateRow(benchmark::State& st) {
    run(st, "late row", setup().late_frame, GameState::BUFF_SELECT, false);
}
void BM_FastLateRow(benchmark::State& st) {
    run(st, "late row", setup().late_frame, GameState::BUFF_SELECT, true);
}
void BM_LiteralEarlyRow(benchmark::State& st) {
    run(st, "early row", setup().early_frame, GameState::COMBAT, false);
}
void BM_FastEarlyRow(benchmark::State& st) {
    run(st, "early row", setup().early_frame, GameState::COMBAT, true);
}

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
            detector.detect(fresh_copy(s.empty_frame));
            total += cpu_ms() - c0;
        }
        const std::string label =
            budget >= (std::size_t{1} << 40) ? std::string("all") : std::to_string(budget >> 20) + " MiB";
        std::printf("%-17s %6zu   %17.0f   %25.0f\n", label.c_str(), m->fast_matcher().stored_spectra(),
                    resident_mb() - base, total / passes);
    }
}

// Worker threads evaluating later templates ahead of the pass: wall time of the
// no-match and late-row passes, and the memory their scratch costs.
void print_threads() {
    Setup& s = setup();
    std::printf(
        "\nworker threads   no-match ms   late-row ms   early-row ms   extra resident MB   (%d cores)\n",
        static_cast<int>(std::thread::hardware_concurrency()));
    for (int threads : {0, 1, 2, 3}) {
        malloc_trim(0);
        const double base = resident_mb();
        const auto m = warmed_matcher([&](FastMatcher& fast) { fast.set_worker_threads(threads); });
        StateDetector detector(*m);
        auto wall = [&](const cv::Mat& frame) {
            const int passes = 3;
            const auto t0 = Clock::now();
            for (int i = 0; i < passes; ++i)
                detector.detect(fresh_copy(frame));
            return ms_since(t0) / passes;
        };
        const double none = wall(s.empty_frame), late = wall(s.late_frame), early = wall(s.early_frame);
        std::printf("%14d %13.0f %13.0f %14.0f %19.0f\n", threads, none, late, early, resident_mb() - base);
    }
}

// For every template of the library at its threshold on `frame`: the share of
// positions that could reach the threshold (candidates) and the share scored again
// by OpenCV (the positions of the blocks holding a candidate), under the typical
// bound, the rigorous one, and the rigorous one as it would be with the fast
// correlation in double precision (OpenCV's own part stays: its transforms are
// single precision whatever ours are).
void print_bound_shares(const char* what, const cv::Mat& frame) {
    Setup& s = setup();
    FastMatcher fast(0, 0);
    const auto prepared = fast.prepare(frame);
    constexpr int kBounds = 3;
    const char* names[kBounds] = {"typical", "rigorous", "rigorous, double-precision fast side"};
    double positions = 0.0, candidates[kBounds] = {}, rescored[kBounds] = {};
    double bound_sum[kBounds] = {};
    double bound_count = 0.0;
    const double score_rounding = 2.0 / (1 << 24);
    const double double_gain = std::ldexp(1.0, -29);  // 2^-53 / 2^-24
    for (const auto& [name, templ] : s.matcher->templates) {
        const ApproximateScores a = fast.approximate_scores(*prepared, name, templ);
        if (a.scores.empty()) continue;
        const double threshold = threshold_for(name);
        const double floor = threshold * (1.0 - 4.0 / (1 << 24)) - score_rounding;
        const LiteralLayout layout(frame.size(), templ.size());
        std::vector<char> marked[kBounds];
        for (auto& m : marked)
            m.assign(layout.tiles_x * layout.tiles_y, 0);
        for (int y = 0; y < a.scores.rows; ++y)
            for (int x = 0; x < a.scores.cols; ++x) {
                const double t = a.denominators.at<double>(y, x);
                if (t <= 0) continue;  // scores exactly 0
                const double score = a.scores.at<float>(y, x);
                const double e[kBounds] = {
                    a.bounds.at<float>(y, x), (a.rigorous_fast + a.rigorous_opencv) / t + score_rounding,
                    (a.rigorous_fast * double_gain + a.rigorous_opencv) / t + score_rounding};
                for (int b = 0; b < kBounds; ++b) {
                    bound_sum[b] += e[b];
                    if (score + e[b] < floor) continue;
                    candidates[b] += 1;
                    marked[b][layout.tile_y_of(y) * layout.tiles_x + layout.tile_x_of(x)] = 1;
                }
                bound_count += 1;
            }
        positions += static_cast<double>(a.scores.total());
        for (int b = 0; b < kBounds; ++b)
            for (int ty = 0; ty < layout.tiles_y; ++ty)
                for (int tx = 0; tx < layout.tiles_x; ++tx)
                    if (marked[b][ty * layout.tiles_x + tx]) rescored[b] += layout.tile_rect(tx, ty).area();
    }
    std::printf("\n%s frame, every template at its threshold:\n", what);
    std::printf("bound                                   mean bound   candidates %%   re-scored %%\n");
    for (int b = 0; b < kBounds; ++b)
        std::printf("%-38s %11.2e %13.4f %13.2f\n", names[b], bound_sum[b] / bound_count,
                    100.0 * candidates[b] / positions, 100.0 * rescored[b] / positions);
}

// Wall and CPU time of full passes with the typical and with the rigorous bound,
// alternating so that both see the same load.
void print_bound_passes() {
    Setup& s = setup();
    std::printf("\nbound      pass        wall ms   cpu ms   (mean of alternating runs)\n");
    const auto typical = warmed_matcher([](FastMatcher& f) {
        f.set_worker_threads(0);
        f.set_error_bound(ErrorBound::Typical);
    });
    const auto rigorous = warmed_matcher([](FastMatcher& f) {
        f.set_worker_threads(0);
        f.set_error_bound(ErrorBound::Rigorous);
    });
    struct Frame {
        const char* name;
        const cv::Mat* frame;
    };
    for (const Frame& f : {Frame{"no match", &s.empty_frame}, Frame{"late row", &s.late_frame},
                           Frame{"early row", &s.early_frame}}) {
        double wall[2] = {}, cpu[2] = {};
        const int rounds = 2;
        for (int r = 0; r < rounds; ++r)
            for (int b = 0; b < 2; ++b) {
                StateDetector detector(b == 0 ? *typical : *rigorous);
                const auto t0 = Clock::now();
                const double c0 = cpu_ms();
                detector.detect(fresh_copy(*f.frame));
                cpu[b] += cpu_ms() - c0;
                wall[b] += ms_since(t0);
            }
        for (int b = 0; b < 2; ++b)
            std::printf("%-10s %-10s %8.0f %8.0f\n", b == 0 ? "typical" : "rigorous", f.name,
                        wall[b] / rounds, cpu[b] / rounds);
    }
}

// One forward and one inverse transform of the frame size, in single and in double
// precision, with plans measured for both.
void print_transform_precision() {
    const cv::Size size = fft_size_for(FastMatcher::kNormalFrameSize);
    const std::size_t reals = static_cast<std::size_t>(size.area());
    const std::size_t complexes = static_cast<std::size_t>(size.height) * (size.width / 2 + 1);
    const int reps = 6;
    cv::RNG rng(5);

    const FftPlans& single = plans_for(size);
    RealBuffer fin = make_real_buffer(reals);
    ComplexBuffer fspec = make_complex_buffer(complexes);
    for (std::size_t i = 0; i < reals; ++i)
        fin[i] = static_cast<float>(rng.uniform(-128, 128));

    auto* din = static_cast<double*>(fftw_malloc(sizeof(double) * reals));
    auto* dspec = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * complexes));
    fftw_set_timelimit(4.0);
    fftw_plan dforward = fftw_plan_dft_r2c_2d(size.height, size.width, din, dspec, FFTW_MEASURE);
    fftw_plan dinverse = fftw_plan_dft_c2r_2d(size.height, size.width, dspec, din, FFTW_MEASURE);
    for (std::size_t i = 0; i < reals; ++i)
        din[i] = static_cast<double>(rng.uniform(-128, 128));

    double single_ms = 0.0, double_ms = 0.0;
    for (int r = 0; r < reps; ++r) {
        double c0 = cpu_ms();
        single.forward(fin.get(), fspec.get());
        single.inverse(fspec.get(), fin.get());
        single_ms += cpu_ms() - c0;
        c0 = cpu_ms();
        fftw_execute_dft_r2c(dforward, din, dspec);
        fftw_execute_dft_c2r(dinverse, dspec, din);
        double_ms += cpu_ms() - c0;
        for (std::size_t i = 0; i < reals; ++i)
            din[i] *= 1.0 / static_cast<double>(reals);
        for (std::size_t i = 0; i < reals; ++i)
            fin[i] *= 1.0f / static_cast<float>(reals);
    }
    fftw_destroy_plan(dforward);
    fftw_destroy_plan(dinverse);
    fftw_free(din);
    fftw_free(dspec);
    std::printf("\n%dx%d transform pair (forward + inverse) cpu ms: single %.1f, double %.1f (x%.2f)\n",
                size.width, size.height, single_ms / reps, double_ms / reps, double_ms / single_ms);
}

// The distinct templates and the template rows that a pass over the whole table tries.
std::pair<std::size_t, std::size_t> templates_tried(const TemplateMatcher& m) {
    std::set<std::string_view> distinct;
    std::size_t rows = 0;
    for (const auto& row : STATE_CHECKS)
        if (m.exists(row.template_name)) {
            distinct.insert(row.template_name);
            ++rows;
        }
    return {distinct.size(), rows};
}

// The no-match pass on one thread (as on the 2-core reference machine: no helpers,
// so the whole spectrum budget) against its floor, alternating so that both see the
// same load; processor time of the whole process.
void print_floor() {
    Setup& s = setup();
    // The defaults of a 2-core machine: no helpers, and the whole budget for spectra.
    const auto m = warmed_matcher([](FastMatcher& f) {
        f.set_worker_threads(0);
        f.set_spectrum_budget(FastMatcher::kDefaultSpectrumBudget);
    });
    const auto [distinct, rows] = templates_tried(*m);
    StateDetector detector(*m);
    const int rounds = 5;
    std::vector<double> pass, floor, staged_floor;
    for (int r = 0; r < rounds; ++r) {
        floor.push_back(floor_cpu_ms(s.empty_frame, distinct, false));
        staged_floor.push_back(floor_cpu_ms(s.empty_frame, distinct, true));
        // A frame of new content every round, as from capture.
        const cv::Mat frame = fresh_copy(s.empty_frame);
        const double c0 = cpu_ms();
        const GameState got = detector.detect(frame);
        pass.push_back(cpu_ms() - c0);
        if (got != GameState::UNKNOWN) std::printf("unexpected state on the no-match frame\n");
    }
    const double p = median(pass), f = median(floor), fs = median(staged_floor);
    std::printf(
        "\nno-match pass against its floor (1 forward + %zu inverse transforms at %dx%d; %zu rows, one "
        "thread, cpu ms, median of %d alternating rounds)\n",
        distinct, fft_size_for(FastMatcher::kNormalFrameSize).width,
        fft_size_for(FastMatcher::kNormalFrameSize).height, rows, rounds);
    std::printf("floor %.0f   pass %.0f   ratio %.2fx   (stored spectra %zu, %.0f MB)   load %s\n", f, p,
                p / f, m->fast_matcher().stored_spectra(),
                m->fast_matcher().stored_spectrum_bytes() / 1048576.0, load_average().c_str());
    std::printf("floor with each inverse in two stages, all rows %.0f   ratio %.2fx\n", fs, p / fs);
    pass_ms["floor/no match/cpu"] = f;
    pass_ms["single/no match/cpu"] = p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--turn") {
        // The heap settings of the programs themselves, which a turn's cost depends on.
        prepare_ocr_process(argc, argv);
        return kestrow::bench::print_typical_turn(argv[2], argc > 3 ? std::stoi(argv[3]) : 5);
    }
    // Large buffers always come from and go back to the system, so that resident
    // memory shows what is held, not what the allocator keeps for later.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    benchmark::Initialize(&argc, argv);
    Setup& s = setup();
    if (argc > 1 && std::string(argv[1]) == "--floor") {
        print_floor();
        std::filesystem::remove_all(s.dir);
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "--bounds") {
        print_bound_shares("no-match", s.empty_frame);
        print_bound_shares("late-row", s.late_frame);
        print_bound_passes();
        print_transform_precision();
        std::filesystem::remove_all(s.dir);
        return 0;
    }
    print_trade_off();
    print_threads();
    print_floor();
    benchmark::RunSpecifiedBenchmarks();
    std::printf(
        "\nlibrary: %zu templates, load %.0f ms, first fast pass (keeps spectra) %.0f ms, "
        "%zu spectra kept (%.0f MB)\n",
        s.matcher->templates.size(), s.load_ms, s.first_pass_ms, s.matcher->fast_matcher().stored_spectra(),
        s.matcher->fast_matcher().stored_spectrum_bytes() / 1048576.0);
    std::printf(
        "resident memory: %.0f MB before loading, %.0f MB loaded, %.0f MB after the first fast pass "
        "(+%.0f MB), %.0f MB after all passes\n",
        s.rss_before_mb, s.rss_loaded_mb, s.rss_first_pass_mb, s.rss_first_pass_mb - s.rss_before_mb,
        resident_mb());
    std::printf("\npass          literal ms   fast ms   ratio   literal cpu ms   fast cpu ms   cpu ratio\n");
    for (const char* key : {"no match", "late row", "early row"}) {
        const double lit = pass_ms[std::string("literal/") + key], fast = pass_ms[std::string("fast/") + key];
        const double lit_cpu = pass_ms[std::string("literal/") + key + "/cpu"];
        const double fast_cpu = pass_ms[std::string("fast/") + key + "/cpu"];
        if (lit > 0 && fast > 0 && fast_cpu > 0)
            std::printf("%-12s %11.0f %9.0f %6.1fx %16.0f %13.0f %10.1fx\n", key, lit, fast, lit / fast,
                        lit_cpu, fast_cpu, lit_cpu / fast_cpu);
    }
    std::filesystem::remove_all(s.dir);
    benchmark::Shutdown();
    return 0;
}
