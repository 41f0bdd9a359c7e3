// What one turn costs the host on the device path, step by step: starting an adb
// program, the screenshot's transfer (through an adb process, and through the adb
// server's socket), the PNG decode, the raw screenshot's transfer and conversion, the
// resize of a phone-sized picture to 1920x1080, and the tap. Besides wall time each step reports processor
// time per iteration: this process, the adb programs it started (reaped children), the adb server that relays
// every byte either way, and the simulated device.
//
// Run it pinned to two cores, as the product's reference machine has:
//   taskset -c 0,1 build/release/bench/kestrow_adb_turn_bench
// The summary at the end gives the process path over the socket path, measured in
// this one run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/support/simulated_phone.h"
#include "core/adb/adb_client.h"
#include "core/adb/adb_server_socket.h"

namespace {

using namespace kestrow;

const QString kBin = QStringLiteral(KESTROW_BIN_DIR);

double seconds_of(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double rusage_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
}

// user + system time of another process, from /proc/PID/stat (fields 14 and 15).
double process_seconds(qint64 pid) {
    if (pid <= 0) return 0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The adb server serving `port`: the process whose command line holds "fork-server"
// and "tcp:PORT".
qint64 adb_server_pid(int port) {
    const std::string wanted = "tcp:" + std::to_string(port);
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) continue;
        std::ifstream in("/proc/" + entry.toStdString() + "/cmdline");
        std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (cmdline.find("fork-server") != std::string::npos && cmdline.find(wanted) != std::string::npos)
            return pid;
    }
    return 0;
}

// The simulated device with a phone-sized screen and a private adb server; torn down at exit.
struct World {
    bench::SimulatedPhone device{kBin + "/kestrow-gamesim",
                                 {"--adb-port", "0", "--device-size", "2400x1080"}};
    QProcess& game = device.game;
    const std::string serial = device.serial;
    qint64 server_pid = 0;
    std::string png;  // one screenshot, for the decode
    std::string raw;  // the same screen raw, for the conversion
    cv::Mat phone;    // the same decoded, for the resize

    World() {
        if (!device.connected()) return;
        server_pid = adb_server_pid(device.adb_port);
        if (auto shot = adb::run({"exec-out", "screencap", "-p"}, serial, 10)) png = shot->stdout_bytes;
        phone = cv::imdecode(cv::Mat(1, static_cast<int>(png.size()), CV_8UC1, png.data()), cv::IMREAD_COLOR);
        if (auto shot = adb::run({"exec-out", "screencap"}, serial, 10)) raw = shot->stdout_bytes;
    }
    bool ready() const { return !serial.empty() && !phone.empty(); }
};

World& world() {
    static World w;
    return w;
}

// Per-iteration figures of one benchmark, kept for the summary.
struct Cost {
    double wall_ms = 0;
    double self_ms = 0;
    double adb_programs_ms = 0;
    double server_ms = 0;
    double device_ms = 0;
    double host_ms() const { return self_ms + adb_programs_ms; }
};
std::map<std::string, Cost>& costs() {
    static std::map<std::string, Cost> all;
    return all;
}

// Runs `body` as the benchmark's loop and reports its processor time per iteration.
template <typename Body>
void measure(benchmark::State& state, const std::string& name, Body body) {
    auto& w = world();
    if (!w.ready()) {
        state.SkipWithError("the simulated device did not start");
        return;
    }
    const double self0 = rusage_seconds(RUSAGE_SELF);
    const double children0 = rusage_seconds(RUSAGE_CHILDREN);
    const double server0 = process_seconds(w.server_pid);
    const double device0 = process_seconds(w.game.processId());
    const auto wall0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        body();
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    Cost cost;
    cost.wall_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count() / n;
    cost.self_ms = (rusage_seconds(RUSAGE_SELF) - self0) * 1000 / n;
    cost.adb_programs_ms = (rusage_seconds(RUSAGE_CHILDREN) - children0) * 1000 / n;
    cost.server_ms = (process_seconds(w.server_pid) - server0) * 1000 / n;
    cost.device_ms = (process_seconds(w.game.processId()) - device0) * 1000 / n;
    state.counters["self_cpu_ms"] = cost.self_ms;
    state.counters["adb_programs_cpu_ms"] = cost.adb_programs_ms;
    state.counters["host_cpu_ms"] = cost.host_ms();
    state.counters["server_cpu_ms"] = cost.server_ms;
    state.counters["device_cpu_ms"] = cost.device_ms;
    costs()[name] = cost;
}

std::string screenshot_through_process() {
    auto shot = adb::run({"exec-out", "screencap", "-p"}, world().serial, 10);
    return shot ? shot->stdout_bytes : std::string();
}

std::string screenshot_through_socket(const char* service = "exec:screencap -p") {
    const auto address = adb::server_address();
    return adb::run_device_service(*address, world().serial, service, QDeadlineTimer(10000)).output;
}

cv::Mat decode(const std::string& png) {
    return cv::imdecode(cv::Mat(1, static_cast<int>(png.size()), CV_8UC1, const_cast<char*>(png.data())),
                        cv::IMREAD_COLOR);
}

cv::Mat scale(const cv::Mat& phone) {
    cv::Mat frame;
    cv::resize(phone, frame, cv::Size(1920, 1080), 0, 0, cv::INTER_LINEAR);
    return frame;
}

// A corner of the screen with no control, so the game stays where it is.
constexpr int kTapX = 5;
constexpr int kTapY = 5;

void BM_ProgramStart(benchmark::State& state) {
    measure(state, "program start", [] { benchmark::DoNotOptimize(adb::run({"version"})); });
}

void BM_TransferProcess(benchmark::State& state) {
    measure(state, "transfer (process)", [] { benchmark::DoNotOptimize(screenshot_through_process()); });
}

void BM_TransferSocket(benchmark::State& state) {
    measure(state, "transfer (socket)", [] { benchmark::DoNotOptimize(screenshot_through_socket()); });
}

void BM_PngDecode(benchmark::State& state) {
    measure(state, "PNG decode", [] { benchmark::DoNotOptimize(decode(world().png)); });
    state.SetLabel(std::to_string(world().png.size() / 1024) + " KiB, 2400x1080");
}

void BM_TransferRawSocket(benchmark::State& state) {
    measure(state, "raw transfer (socket)",
            [] { benchmark::DoNotOptimize(screenshot_through_socket("exec:screencap")); });
}

void BM_RawConvert(benchmark::State& state) {
    measure(state, "raw convert", [] { benchmark::DoNotOptimize(adb::decode_raw_screenshot(world().raw)); });
    state.SetLabel(std::to_string(world().raw.size() / 1024) + " KiB, 2400x1080");
}

void BM_Scale(benchmark::State& state) {
    measure(state, "scale", [] { benchmark::DoNotOptimize(scale(world().phone)); });
}

void BM_TapProcess(benchmark::State& state) {
    measure(state, "tap (process)", [] {
        adb::run({"shell", "input", "tap", std::to_string(kTapX), std::to_string(kTapY)}, world().serial, 10);
    });
}

void BM_TapSocket(benchmark::State& state) {
    measure(state, "tap (socket)", [] { adb::tap(world().serial, kTapX, kTapY); });
}

// A turn that acts: one screenshot decoded and scaled, one tap.
void BM_TurnProcess(benchmark::State& state) {
    measure(state, "turn (process)", [] {
        benchmark::DoNotOptimize(scale(decode(screenshot_through_process())));
        adb::run({"shell", "input", "tap", std::to_string(kTapX), std::to_string(kTapY)}, world().serial, 10);
    });
}

void BM_TurnSocket(benchmark::State& state) {
    measure(state, "turn (socket)", [] {
        auto frame = adb::screencap(world().serial);
        if (frame) benchmark::DoNotOptimize(scale(*frame));
        adb::tap(world().serial, kTapX, kTapY);
    });
}

// The same turn with the raw screenshot.
void BM_TurnSocketRaw(benchmark::State& state) {
    measure(state, "turn (socket, raw)", [] {
        auto frame = adb::screencap(world().serial, adb::ScreencapFormat::Raw);
        if (frame) benchmark::DoNotOptimize(scale(*frame));
        adb::tap(world().serial, kTapX, kTapY);
    });
}

BENCHMARK(BM_ProgramStart)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TransferProcess)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_TransferSocket)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_PngDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TransferRawSocket)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_RawConvert)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Scale)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TapProcess)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TapSocket)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TurnProcess)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_TurnSocket)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_TurnSocketRaw)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void print_summary() {
    const auto& all = costs();
    std::printf("\n%-20s %9s %9s %9s %9s %9s %9s\n", "step (per call)", "wall ms", "self ms", "adb ms",
                "host ms", "server ms", "device ms");
    for (const auto& [name, c] : all)
        std::printf("%-20s %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f\n", name.c_str(), c.wall_ms, c.self_ms,
                    c.adb_programs_ms, c.host_ms(), c.server_ms, c.device_ms);
    const auto ratio = [&](const char* what, const std::string& a, const std::string& b, auto field) {
        if (!all.count(a) || !all.count(b) || field(all.at(b)) <= 0) return;
        std::printf("%-44s %6.2fx\n", what, field(all.at(a)) / field(all.at(b)));
    };
    const auto host = [](const Cost& c) { return c.host_ms(); };
    const auto wall = [](const Cost& c) { return c.wall_ms; };
    std::printf("\nprocess path over socket path, this run:\n");
    ratio("turn, host CPU (this process + adb programs)", "turn (process)", "turn (socket)", host);
    ratio("turn, wall time", "turn (process)", "turn (socket)", wall);
    ratio("screenshot transfer, host CPU", "transfer (process)", "transfer (socket)", host);
    ratio("tap, host CPU", "tap (process)", "tap (socket)", host);
    ratio("tap, wall time", "tap (process)", "tap (socket)", wall);
    std::printf("\nPNG over raw, this run (a real phone adds its PNG encode to the PNG side):\n");
    ratio("turn, host CPU", "turn (socket)", "turn (socket, raw)", host);
    ratio("turn, wall time", "turn (socket)", "turn (socket, raw)", wall);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_summary();
    std::ifstream load("/proc/loadavg");
    std::string loadavg;
    std::getline(load, loadavg);
    std::printf("load (/proc/loadavg): %s\n", loadavg.c_str());
    return 0;
}
