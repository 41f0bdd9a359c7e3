// Frames per second and CPU time per frame of each X11 capture method on a 1920x1080
// window, and the age of the frame a turn gets from "framepool" while the window repaints
// at 30 frames a second. Run on a display of its own: kestrow_x11_capture_bench [seconds].
//
// The window is painted by the X server (its background colour, changed and cleared 30
// times a second), so the painting costs this process almost nothing; each colour encodes
// the number of the paint, which dates every captured frame.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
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

// Sums the CPU time of all threads in the process, so work done on a capture thread is included,
// and so is the painter's.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Set as the window's name and later passed to start_window_capture, so both uses must share this
// constant.
constexpr const char* kTitle = "kestrow bench: 1920x1080";
constexpr int kPaintFps = 30;

uint32_t paint_number(uint8_t b, uint8_t g) {
    return static_cast<uint32_t>(b) | (static_cast<uint32_t>(g) << 8);
}

struct Row {
    std::string method;
    int frames = 0;
    double seconds = 0;
    double cpu = 0;
};

void print_row(const Row& r) {
    std::printf("| %-22s | %6d | %7.1f | %8.2f |\n", r.method.c_str(), r.frames, r.frames / r.seconds,
                r.cpu / r.frames * 1000.0);
}

// Calls grab back to back for the given time. Failed grabs use up time but aren't counted, and the
// real elapsed time is stored because the last grab may run past the limit.
template <class Grab>
Row measure_polled(const std::string& method, double seconds, Grab grab) {
    Row row{method};
    const double cpu0 = cpu_seconds();
    const auto start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        if (grab()) ++row.frames;
    }
    row.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    row.cpu = cpu_seconds() - cpu0;
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "needs DISPLAY\n");
        return 1;
    }
    PaintedWindow window(kTitle, kPaintFps);
    if (!window.ok()) return 1;
    X11Windows windows;
    X11Capture capture{windows};

    std::printf("| method | frames | fps | CPU ms/frame |\n|---|---|---|---|\n");
    std::string error;
    auto grabber = capture.create_desktop_grabber(error);
    if (grabber)
        print_row(
            measure_polled("dxgi (MIT-SHM root)", seconds, [&] { return grabber->grab().has_value(); }));
    grabber.reset();
    print_row(measure_polled("printwindow (Composite)", seconds, [&] {
        bool printed = false;
        return capture.print_window(window.handle(), printed).has_value();
    }));

    // framepool: the painter alone first, so its own CPU can be taken off.
    window.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double idle0 = cpu_seconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double painter_cpu = cpu_seconds() - idle0;

    std::mutex latest_mutex;
    uint32_t latest = 0;
    std::vector<double> delivery_ms;
    std::atomic<int> frames{0};
    auto on_frame = [&](const uint8_t* bgra, int width, int height) {
        const size_t at = (static_cast<size_t>(height / 2) * width + width / 2) * 4;
        const uint32_t n = paint_number(bgra[at], bgra[at + 1]);
        const auto now = Clock::now();
        std::lock_guard lock(latest_mutex);
        latest = n;
        ++frames;
        if (auto painted = window.painted_at(n))
            delivery_ms.push_back(std::chrono::duration<double, std::milli>(now - *painted).count());
    };
    auto session = capture.start_window_capture(kTitle, 1, on_frame, error);
    if (!session) {
        std::fprintf(stderr, "framepool: %s\n", error.c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    frames = 0;
    {
        std::lock_guard lock(latest_mutex);
        delivery_ms.clear();
    }
    // A turn takes the latest frame at times of its own; its age is how long ago that
    // picture was painted.
    std::vector<double> age_ms;
    const double cpu0 = cpu_seconds();
    const auto start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(7 + static_cast<int>(age_ms.size() % 13)));
        uint32_t n = 0;
        {
            std::lock_guard lock(latest_mutex);
            n = latest;
        }
        if (auto painted = window.painted_at(n))
            age_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - *painted).count());
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = cpu_seconds() - cpu0 - painter_cpu * elapsed / seconds;
    session->stop();
    window.stop();
    print_row(Row{"framepool (Damage-fed)", frames.load(), elapsed, std::max(cpu, 0.0)});
    std::printf("\nframepool while the window repaints at %d fps over %.1f s:\n", kPaintFps, elapsed);
    std::printf("  capture thread CPU: %.1f %% of one core\n", std::max(cpu, 0.0) / elapsed * 100.0);
    auto report = [](const char* what, std::vector<double> v) {
        if (v.empty()) return;
        std::sort(v.begin(), v.end());
        double sum = 0;
        for (double x : v)
            sum += x;
        std::printf("  %s: mean %.1f ms, median %.1f ms, 99th %.1f ms, max %.1f ms (%zu samples)\n", what,
                    sum / v.size(), v[v.size() / 2], v[v.size() * 99 / 100], v.back(), v.size());
    };
    report("paint to callback", delivery_ms);
    report("frame age at the turn", age_ms);
    return 0;
}
