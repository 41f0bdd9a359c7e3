// What the "framepool" capture thread costs while a game window animates at 60 frames a
// second and a turn takes one frame a second: the CPU of the capture thread and of the X
// server, and the age of the frame each turn gets, for a session that delivers every
// redraw (nobody calls refresh) and for one that reads only when a turn asks (refresh
// before each turn), measured one after the other in one run, after the window alone
// (what the X server spends on the animation itself).
//   kestrow_framepool_idle_bench [seconds per mode (default 20)] [turns per second (default 1)]
// Run it on a display of its own; the X server's CPU is read from the Xvfb process that
// serves $DISPLAY when one is found.
#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/x11/painted_window.h"
#include "core/platform/x11/x11_capture.h"

namespace {

using namespace kestrow;
using namespace kestrow::platform::x11;
using Clock = std::chrono::steady_clock;
using kestrow::bench::PaintedWindow;

constexpr const char* kTitle = "kestrow bench: animated 1920x1080";
constexpr int kPaintFps = 60;

// CPU seconds (user + system) of /proc/<path>/stat, or nothing.
std::optional<double> cpu_of(const std::string& stat_path) {
    std::ifstream in(stat_path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> f((std::istream_iterator<std::string>(fields)),
                               std::istream_iterator<std::string>());
    if (f.size() < 13) return std::nullopt;
    // Fields 14 and 15 of the file (utime, stime) are the 12th and 13th after the name.
    return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::set<std::string> own_threads() {
    std::set<std::string> tids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.') tids.insert(e->d_name);
        closedir(dir);
    }
    return tids;
}

// The Xvfb process whose command line names $DISPLAY, or 0.
long xserver_pid() {
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    long found = 0;
    if (DIR* dir = opendir("/proc")) {
        while (dirent* e = readdir(dir)) {
            const long pid = std::atol(e->d_name);
            if (pid <= 0) continue;
            std::ifstream in(std::string("/proc/") + e->d_name + "/cmdline");
            std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::vector<std::string> args;
            std::string arg;
            for (char ch : cmd) {
                if (ch == '\0') {
                    args.push_back(arg);
                    arg.clear();
                } else {
                    arg += ch;
                }
            }
            if (args.size() > 1 && args[0].find("Xvfb") != std::string::npos &&
                std::find(args.begin(), args.end(), display) != args.end())
                found = pid;
        }
        closedir(dir);
    }
    return found;
}

// The receiver: the latest frame copied out as BGR, as the capture backend's handler does.
class Receiver {
  public:
    void take(const uint8_t* bgra, int width, int height) {
        const size_t pixels = static_cast<size_t>(width) * height;
        std::vector<uint8_t> bgr(pixels * 3);
        for (size_t i = 0; i < pixels; ++i) {
            bgr[i * 3] = bgra[i * 4];
            bgr[i * 3 + 1] = bgra[i * 4 + 1];
            bgr[i * 3 + 2] = bgra[i * 4 + 2];
        }
        const size_t centre = (static_cast<size_t>(height / 2) * width + width / 2) * 3;
        std::lock_guard lock(mutex_);
        latest_ = std::move(bgr);
        number_ = static_cast<uint32_t>(latest_[centre]) | (static_cast<uint32_t>(latest_[centre + 1]) << 8);
        ++frames_;
    }
    uint32_t number() {
        std::lock_guard lock(mutex_);
        return number_;
    }
    int frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }

  private:
    std::mutex mutex_;
    std::vector<uint8_t> latest_;
    uint32_t number_ = 0;
    int frames_ = 0;
};

struct Result {
    int frames = 0;
    int turns = 0;
    double seconds = 0;
    double thread_cpu = 0;
    double server_cpu = -1;
    std::vector<double> age_ms;
};

enum class Mode { NoCapture, EveryRedraw, OnDemand };

Result measure(X11Capture& capture, PaintedWindow& window, Mode mode, double seconds, double turns_per_second,
               long server) {
    const bool on_demand = mode == Mode::OnDemand;
    Result r;
    Receiver receiver;
    const auto before = own_threads();
    std::string error;
    std::unique_ptr<kestrow::platform::WindowCaptureSession> session;
    if (mode != Mode::NoCapture)
        session = capture.start_window_capture(
            kTitle, 1, [&](const uint8_t* bgra, int w, int h) { receiver.take(bgra, w, h); }, error);
    if (!session && mode != Mode::NoCapture) {
        std::fprintf(stderr, "framepool: %s\n", error.c_str());
        std::exit(1);
    }
    std::string thread;
    for (const auto& tid : own_threads())
        if (!before.count(tid)) thread = tid;
    const std::string thread_stat = thread.empty() ? "" : "/proc/self/task/" + thread + "/stat";
    const std::string server_stat = "/proc/" + std::to_string(server) + "/stat";
    if (on_demand) session->refresh();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const int frames0 = receiver.frames();
    const double cpu0 = cpu_of(thread_stat).value_or(0);
    const auto server0 = server ? cpu_of(server_stat) : std::nullopt;
    const auto start = Clock::now();
    const auto period = std::chrono::duration<double>(1.0 / turns_per_second);
    auto next = start;
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
        next += std::chrono::duration_cast<Clock::duration>(period);
        std::this_thread::sleep_until(next);
        // A turn: the frame it gets, and how long ago that picture was painted.
        if (on_demand) session->refresh();
        if (auto painted = window.painted_at(receiver.number()))
            r.age_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - *painted).count());
        ++r.turns;
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.thread_cpu = cpu_of(thread_stat).value_or(0) - cpu0;
    if (server0)
        if (const auto server1 = cpu_of(server_stat)) r.server_cpu = *server1 - *server0;
    r.frames = receiver.frames() - frames0;
    if (session) session->stop();
    return r;
}

void print(const char* mode, Result r) {
    std::sort(r.age_ms.begin(), r.age_ms.end());
    const double median = r.age_ms.empty() ? 0 : r.age_ms[r.age_ms.size() / 2];
    const double worst = r.age_ms.empty() ? 0 : r.age_ms.back();
    char server[32] = "n/a";
    if (r.server_cpu >= 0) std::snprintf(server, sizeof(server), "%.1f %%", r.server_cpu / r.seconds * 100.0);
    std::printf("| %-28s | %6d | %5.1f | %5.2f %% | %8s | %5d | %6.1f | %6.1f |\n", mode, r.frames,
                r.frames / r.seconds, r.thread_cpu / r.seconds * 100.0, server, r.turns, median, worst);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    const double turns_per_second = argc > 2 ? std::atof(argv[2]) : 1.0;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "needs DISPLAY\n");
        return 1;
    }
    PaintedWindow window(kTitle, kPaintFps);
    if (!window.ok()) return 1;
    window.start();
    X11Windows windows;
    X11Capture capture{windows};
    const long server = xserver_pid();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    std::printf("window repainted at %d fps, %.1f turns a second, %.0f s per mode\n\n", kPaintFps,
                turns_per_second, seconds);
    std::printf(
        "| mode | frames read | per s | capture thread CPU | X server CPU | turns | age median ms | age max "
        "ms |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    print("the window alone, no capture",
          measure(capture, window, Mode::NoCapture, seconds, turns_per_second, server));
    const Result every = measure(capture, window, Mode::EveryRedraw, seconds, turns_per_second, server);
    print("every redraw (no refresh)", every);
    const Result asked = measure(capture, window, Mode::OnDemand, seconds, turns_per_second, server);
    print("on demand (refresh per turn)", asked);
    if (asked.thread_cpu > 0)
        std::printf("\ncapture thread CPU, every redraw / on demand: %.0f x\n",
                    every.thread_cpu / asked.thread_cpu);
    return 0;
}
