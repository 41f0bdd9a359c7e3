#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/adb/screenshot_decode.h"
#include "core/screencap/screencap_backend.h"
#include "core/window/retry_throttle.h"

// Choosing how a device's screenshots are taken, by timing them. A raw screenshot
// spares the phone its PNG encode and the host its decode but moves about three times
// the bytes, so which is faster depends on the link (over USB raw may lose): the
// first screenshots of a device time a few frames of each method the device answers
// and keep the faster; when frames slow down for a while, the methods are timed again.
namespace kestrow::screencap {

// The method a device's screenshots are taken with now, and what one costs (transfer
// and decode, milliseconds, a running mean), for the Run page's label.
struct CaptureStatus {
    std::string serial;
    std::string method;  // "raw" or "png"
    double ms = 0.0;
};

// The status of the device captured last in this process, if any; any thread.
std::optional<CaptureStatus> latest_capture_status();

class ScreencapMethodChooser {
  public:
    // One screenshot of the device in the given format (nothing when it failed).
    using Grab = std::function<std::optional<Frame>(const std::string& serial, adb::ScreencapFormat)>;
    using Now = RetryThrottle::Now;  // seconds on a monotonic scale

    static constexpr int kProbeFrames = 3;             // frames timed per method
    static constexpr double kSlowFactor = 2.0;         // a frame this much slower than measured is slow,
    static constexpr double kSlowFloorMs = 400.0;      // and slower than this in any case
    static constexpr int kSlowFramesToRemeasure = 3;   // slow frames in a row that call for timing again
    static constexpr double kRemeasureSeconds = 30.0;  // at most once per this

    explicit ScreencapMethodChooser(Grab grab, Now now = steady_seconds);

    // The next screenshot of `serial`: the first one as PNG; from the second on with the
    // method found faster, timing the methods first when none is chosen yet or the
    // frames have slowed down.
    std::optional<Frame> grab(const std::string& serial);

    std::optional<adb::ScreencapFormat> chosen() const { return chosen_; }
    double measured_ms() const { return measured_ms_; }

    // Forgets the status shown (tests).
    static void forget_status();

  private:
    std::optional<Frame> measure(const std::string& serial);
    std::optional<Frame> timed_grab(const std::string& serial, adb::ScreencapFormat format, double& ms);
    void note_frame(const std::string& serial, double ms);

    Grab grab_;
    Now now_;
    std::string serial_;
    std::optional<adb::ScreencapFormat> chosen_;
    double measured_ms_ = 0.0;  // the chosen method's time when it was chosen
    double mean_ms_ = 0.0;      // the running mean since
    int slow_in_row_ = 0;
    long long grabs_ = 0;
    std::optional<double> measured_at_;
};

}  // namespace kestrow::screencap
