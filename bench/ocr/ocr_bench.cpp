// Each recogniser, one thread: a full 1920x1080 frame, one buff region, creating
// the reader; the exact reads on the rendered set are reported as counters.
#include <benchmark/benchmark.h>
#include <QGuiApplication>

#include "core/config/paths.h"
#include "core/ocr/ocr_reader.h"
#include "core/ocr/paddle_engine.h"
#include "core/ocr/paddle_ocr_backend.h"
#include "core/ocr/process_setup.h"
#include "core/ocr/simplified.h"
#include "tests/integration/ocr/text_scenes.h"

namespace {

using namespace kestrow;

// The set is built on the first call and never changed afterwards, so pointers and references to
// its scenes stay valid for the whole run.
const std::vector<ocrtest::TextScene>& scenes() {
    static const auto set = ocrtest::accuracy_set();
    return set;
}

// On false the benchmark is already marked as skipped, and the caller must return before its timed
// loop.
bool usable(benchmark::State& state, const std::string& backend) {
    if (backend == "paddle" && !PaddleEngine::installed(PaddleOcrBackend::engine_dir())) {
        state.SkipWithError("paddle engine not installed (scripts/install-deps --ocr)");
        return false;
    }
    return true;
}

// The reader is built and destroyed inside the loop, so both are part of the figure.
void BM_CreateReader(benchmark::State& state, std::string backend) {
    if (!usable(state, backend)) return;
    for (auto _ : state) {
        OcrReader reader("zh-cn", backend);
        benchmark::DoNotOptimize(&reader);
    }
}

void BM_FullFrame(benchmark::State& state, std::string backend) {
    if (!usable(state, backend)) return;
    OcrReader reader("zh-cn", backend);
    std::size_t i = 0;
    int total = 0, exact = 0;
    // The reads are scored after the timed loop, which times nothing but the scans.
    std::vector<std::pair<const ocrtest::TextScene*, std::vector<TextBox>>> reads;
    for (auto _ : state) {
        // Wraps round to the first scene when there are more iterations than scenes.
        const auto& scene = scenes()[i++ % scenes().size()];
        reads.emplace_back(&scene, reader.scan(scene.frame));
    }
    for (const auto& [scene, boxes] : reads) {
        for (const auto& drawn : scene->texts) {
            // A drawn text counts once if some box matches it exactly after both are converted to
            // simplified characters. Extra or wrong boxes don't lower the score.
            bool ok = false;
            for (const auto& b : boxes)
                ok = ok || to_simplified(b.text) == to_simplified(drawn.text);
            ++total;
            exact += ok;
        }
    }
    // 45 exact reads of 50 drawn texts give 90.0; without any text the counter is 0 instead of a
    // division by zero.
    state.counters["exact_pct"] = total ? 100.0 * exact / total : 0.0;
}

void BM_BuffRegion(benchmark::State& state, std::string backend) {
    if (!usable(state, backend)) return;
    OcrReader reader("zh-cn", backend);
    const auto& scene = scenes().front();
    const cv::Rect plate = scene.texts.front().plate;
    // Leaves 10 pixels around the plate on each side: a 200x40 plate at (100, 50) becomes a 220x60
    // region at (90, 40).
    const cv::Rect region(plate.x - 10, plate.y - 10, plate.width + 20, plate.height + 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.scan(scene.frame, region));
}

}  // namespace

BENCHMARK_CAPTURE(BM_CreateReader, windows, std::string("windows"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// The count is fixed, and the same for both recognisers, so their exact_pct values cover the same
// scenes.
BENCHMARK_CAPTURE(BM_FullFrame, windows, std::string("windows"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(BM_BuffRegion, windows, std::string("windows"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CreateReader, paddle, std::string("paddle"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_FullFrame, paddle, std::string("paddle"))->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_BuffRegion, paddle, std::string("paddle"))->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    prepare_ocr_process(argc, argv);
    set_base_dir(KESTROW_PROGRAM_DIR);
    // Qt reads the variable while the application object is built, so it must be set before that.
    // A platform chosen by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Takes Qt's own options out of argv before the benchmark library parses what is left.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
