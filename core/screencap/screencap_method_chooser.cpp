#include "core/screencap/screencap_method_chooser.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "core/log/log.h"

namespace kestrow::screencap {

namespace {

using adb::ScreencapFormat;

struct Choice {
    ScreencapFormat format;
    double ms;
};

std::mutex g_mutex;
std::optional<CaptureStatus> g_latest;

void publish(const std::string& serial, ScreencapFormat format, double ms) {
    std::lock_guard lock(g_mutex);
    g_latest = CaptureStatus{serial, adb::format_name(format), ms};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

std::optional<CaptureStatus> latest_capture_status() {
    std::lock_guard lock(g_mutex);
    return g_latest;
}

void ScreencapMethodChooser::forget_status() {
    std::lock_guard lock(g_mutex);
    g_latest.reset();
}

ScreencapMethodChooser::ScreencapMethodChooser(Grab grab, Now now)
    : grab_(std::move(grab)), now_(std::move(now)) {}

std::optional<Frame> ScreencapMethodChooser::grab(const std::string& serial) {
    if (serial != serial_) {
        serial_ = serial;
        chosen_.reset();
        measured_at_.reset();
        grabs_ = 0;
    }
    // A single screenshot (the Debug page's, `kestrow-cli capture`) is not worth timing
    // six: the first is a PNG, and the methods are timed at the second.
    if (++grabs_ == 1) return grab_(serial, ScreencapFormat::Png);
    if (!chosen_) return measure(serial);
    const bool due = !measured_at_ || now_() - *measured_at_ >= kRemeasureSeconds;
    if (slow_in_row_ >= kSlowFramesToRemeasure && due) {
        log_info("ADB 截屏变慢 ({} 毫秒/帧，测定时 {} 毫秒)，重新测定截屏方式", static_cast<int>(mean_ms_),
                 static_cast<int>(measured_ms_));
        return measure(serial);
    }
    double ms = 0.0;
    auto frame = timed_grab(serial, *chosen_, ms);
    if (frame) note_frame(serial, ms);
    return frame;
}

std::optional<Frame> ScreencapMethodChooser::timed_grab(const std::string& serial, ScreencapFormat format,
                                                        double& ms) {
    const double start = now_();
    auto frame = grab_(serial, format);
    ms = (now_() - start) * 1000.0;
    return frame;
}

// Times kProbeFrames frames of each method, PNG first, which every device has: a PNG
// frame that fails ends the timing with that miss (the device is not ready; it is timed
// at its next screenshot), a raw frame that fails leaves raw out (a device without it,
// or one whose raw output cannot be read). The faster median wins, PNG on a tie.
std::optional<Frame> ScreencapMethodChooser::measure(const std::string& serial) {
    measured_at_ = now_();
    std::optional<Frame> last;
    std::map<ScreencapFormat, double> times;
    for (const ScreencapFormat format : {ScreencapFormat::Png, ScreencapFormat::Raw}) {
        std::vector<double> samples;
        for (int i = 0; i < kProbeFrames; ++i) {
            double ms = 0.0;
            auto frame = timed_grab(serial, format, ms);
            if (!frame && format == ScreencapFormat::Png) return std::nullopt;
            if (!frame) break;
            samples.push_back(ms);
            last = std::move(frame);
        }
        if (static_cast<int>(samples.size()) == kProbeFrames) times[format] = median(samples);
    }
    Choice best{ScreencapFormat::Png, times[ScreencapFormat::Png]};
    if (auto raw = times.find(ScreencapFormat::Raw); raw != times.end() && raw->second < best.ms)
        best = Choice{ScreencapFormat::Raw, raw->second};
    chosen_ = best.format;
    measured_ms_ = mean_ms_ = best.ms;
    slow_in_row_ = 0;
    publish(serial, best.format, best.ms);
    const auto said = [&](ScreencapFormat f) {
        auto it = times.find(f);
        return it == times.end() ? std::string("不可用")
                                 : fmt::format("{} 毫秒", static_cast<int>(it->second));
    };
    log_info("ADB 截屏方式: {} ({} 毫秒/帧；raw {}，png {})", adb::format_name(best.format),
             static_cast<int>(best.ms), said(ScreencapFormat::Raw), said(ScreencapFormat::Png));
    return last;
}

void ScreencapMethodChooser::note_frame(const std::string& serial, double ms) {
    // A mean over about the last eight frames: one slow frame moves it little.
    mean_ms_ += (ms - mean_ms_) / 8.0;
    const bool slow = ms > std::max(kSlowFactor * measured_ms_, kSlowFloorMs);
    slow_in_row_ = slow ? slow_in_row_ + 1 : 0;
    publish(serial, *chosen_, mean_ms_);
}

}  // namespace kestrow::screencap
