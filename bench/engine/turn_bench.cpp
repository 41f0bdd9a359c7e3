// The cost of one turn outside its sleeps on the device path: the screenshot round
// trip through the real adb (private adb server) to the simulated game's device,
// PNG decode, the resize of a phone-sized picture to 1920x1080, and detection over
// the simulated game's exported templates and pixel rules.
#include <benchmark/benchmark.h>

#include <QProcess>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "bench/support/simulated_phone.h"
#include "core/adb/adb_client.h"
#include "core/config/paths.h"
#include "core/matcher/pixel_rules.h"
#include "core/matcher/state_detector.h"
#include "core/screencap/screen_capturer.h"

namespace {

using namespace kestrow;

// The folder comes from the build as a macro; the simulator program is started from there.
const QString kBin = QStringLiteral(KESTROW_BIN_DIR);

// The simulated device with a 2400x1080 screen, a private adb server, the exported
// program folder; torn down at exit.
struct World {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "kestrow_turn_bench";
    bench::SimulatedPhone phone{kBin + "/kestrow-gamesim",
                                {"--adb-port", "0", "--device-size", "2400x1080", "--start", "room_select"}};
    const std::string serial = phone.serial;
    std::unique_ptr<TemplateMatcher> matcher;
    std::unique_ptr<StateDetector> detector;

    World() {
        std::filesystem::remove_all(dir);
        QProcess exporter;
        exporter.start(kBin + "/kestrow-gamesim", {"export", QString::fromStdString(dir.string())});
        exporter.waitForFinished(60000);
        set_base_dir(dir);

        std::ifstream config(dir / "config.json");
        const std::string profile = nlohmann::json::parse(config).value("template_profile", "templates_cn");
        matcher = std::make_unique<TemplateMatcher>(dir / "templates" / profile);
        detector = std::make_unique<StateDetector>(*matcher, load_pixel_checks(profile));
    }
    ~World() { std::filesystem::remove_all(dir); }
};

// Started by the first benchmark that asks for it, before that benchmark's timed loop, and kept
// for the rest.
World& world() {
    static World w;
    return w;
}

// The screenshot call alone, without ScreenCapturer. Set against BM_CaptureGameArea, it shows what
// the capturer adds.
void BM_AdbScreencap(benchmark::State& state) {
    auto& w = world();
    for (auto _ : state) {
        auto frame = adb::screencap(w.serial);
        if (!frame) state.SkipWithError("no screenshot");
        benchmark::DoNotOptimize(frame);
    }
}

void BM_CaptureGameArea(benchmark::State& state) {
    auto& w = world();
    ScreenCapturer capturer("adb");
    capturer.set_device(w.serial);
    for (auto _ : state)
        benchmark::DoNotOptimize(capturer.capture_game_area());
}

// One frame is captured up front and used for each pass, so no adb time is included. The detection
// for the label also takes any first-call work out of the timed loop, and the label shows which
// state was being measured.
void BM_Detect(benchmark::State& state) {
    auto& w = world();
    ScreenCapturer capturer("adb");
    capturer.set_device(w.serial);
    const cv::Mat frame = capturer.capture_game_area();
    state.SetLabel(std::string(value(w.detector->detect(frame))) + ", " +
                   std::to_string(w.matcher->templates.size()) + " templates");
    for (auto _ : state)
        benchmark::DoNotOptimize(w.detector->detect(frame));
}

// Capture and detection together, with a new frame for each pass, as in a real turn.
void BM_Turn(benchmark::State& state) {
    auto& w = world();
    ScreenCapturer capturer("adb");
    capturer.set_device(w.serial);
    for (auto _ : state) {
        const cv::Mat frame = capturer.capture_game_area();
        benchmark::DoNotOptimize(w.detector->detect(frame));
    }
}

void BM_AdbTap(benchmark::State& state) {
    auto& w = world();
    for (auto _ : state)
        adb::tap(w.serial, 5, 5);  // a corner with no control
}

// MinTime is in seconds: iterations are added until that much time has been measured, which evens
// out the jitter of the adb round trips.
BENCHMARK(BM_AdbScreencap)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_CaptureGameArea)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Detect)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Turn)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_AdbTap)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
