#include "core/screencap/screencap_method_chooser.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "core/adb/adb_stop.h"
#include "core/log/log.h"

namespace kestrow::screencap {

namespace {

using adb::ScreencapFormat;

// What each device's timing found, for the next backend bound to it in this process
// (a new run, the Debug page's capture), so that it does not time the methods again.
struct Choice {
    ScreencapFormat format;
    double ms;
};

std::mutex g_mutex;
std::map<std::string, Choice> g_choices;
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

void ScreencapMethodChooser::forget_all() {
    std::lock_guard lock(g_mutex);
    g_choices.clear();
    g_latest.reset();
}

ScreencapMethodChooser::ScreencapMethodChooser(Grab grab, Now now) : grab_(std::move(grab)), now_(std::move(now)) {}

std::optional<Frame> ScreencapMethodChooser::grab(const std::string& serial) {
    if (serial != serial_) {
        serial_ = serial;
        chosen_.reset();
        measured_at_.reset();
        std::lock_guard lock(g_mutex);
        if (auto it = g_choices.find(serial); it != g_choices.end()) {
            chosen_ = it->second.format;
            measured_ms_ = mean_ms_ = it->second.ms;
            slow_in_row_ = 0;
        }
    }
    const bool due = !measured_at_ || now_() - *measured_at_ >= kRemeasureSeconds;
    if (!chosen_ && due) return measure(serial);
    if (chosen_ && slow_in_row_ >= kSlowFramesToRemeasure && due) {
        log_info("ADB 截屏变慢 ({} 毫秒/帧，测定时 {} 毫秒)，重新测定截屏方式", static_cast<int>(mean_ms_),
                 static_cast<int>(measured_ms_));
        return measure(serial);
    }
    // Until a method has been timed (the device did not answer yet), PNG, which every
    // device has.
    const ScreencapFormat format = chosen_.value_or(ScreencapFormat::Png);
    double ms = 0.0;
    auto frame = timed_grab(serial, format, ms);
    if (frame && chosen_) note_frame(serial, ms);
    return frame;
}

std::optional<Frame> ScreencapMethodChooser::timed_grab(const std::string& serial, ScreencapFormat format,
                                                        double& ms) {
    const double start = now_();
    auto frame = grab_(serial, format);
    ms = (now_() - start) * 1000.0;
    return frame;
}

// Times kProbeFrames frames of each method; a method whose first frame fails (a device
// without raw output, a broken one) is left out. The faster median wins, PNG on a tie.
std::optional<Frame> ScreencapMethodChooser::measure(const std::string& serial) {
    measured_at_ = now_();
    std::optional<Frame> last;
    std::optional<Choice> best;
    std::map<ScreencapFormat, double> times;
    for (const ScreencapFormat format : {ScreencapFormat::Png, ScreencapFormat::Raw}) {
        std::vector<double> samples;
        for (int i = 0; i < kProbeFrames && !adb::stop_requested(); ++i) {
            double ms = 0.0;
            auto frame = timed_grab(serial, format, ms);
            if (!frame) break;
            samples.push_back(ms);
            last = std::move(frame);
        }
        if (static_cast<int>(samples.size()) < kProbeFrames) continue;
        times[format] = median(samples);
        if (!best || times[format] < best->ms) best = Choice{format, times[format]};
    }
    if (!best) {
        // Nothing answered in full: PNG until the next timing is due.
        chosen_.reset();
        return last;
    }
    chosen_ = best->format;
    measured_ms_ = mean_ms_ = best->ms;
    slow_in_row_ = 0;
    {
        std::lock_guard lock(g_mutex);
        g_choices[serial] = *best;
    }
    publish(serial, best->format, best->ms);
    const auto said = [&](ScreencapFormat f) {
        auto it = times.find(f);
        return it == times.end() ? std::string("不可用") : fmt::format("{} 毫秒", static_cast<int>(it->second));
    };
    log_info("ADB 截屏方式: {} ({} 毫秒/帧；raw {}，png {})", adb::format_name(best->format),
             static_cast<int>(best->ms), said(ScreencapFormat::Raw), said(ScreencapFormat::Png));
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
