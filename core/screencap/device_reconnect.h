#pragma once

#include <string>

#include "core/window/retry_throttle.h"

// Getting a dropped adb device back. An emulator that restarts or a cable pulled takes
// the device out of adb's list; a device reached over the network (a serial of the
// form host:port) does not come back by itself, so it is connected again. Screenshots
// simply fail until it is back, and the run goes on with blank frames.
namespace kestrow::screencap {

class DeviceReconnect {
  public:
    // An attempt asks adb for its device list and, for a network serial, reconnects;
    // a connect to a silent host waits up to 5 s, so attempts are spaced well apart.
    static constexpr double kRetrySeconds = 2.0;

    explicit DeviceReconnect(RetryThrottle throttle = RetryThrottle(kRetrySeconds));

    // After a screenshot of `serial` failed. When adb no longer lists the device as
    // ready (gone, or "offline"), says so once and, for a network serial, runs
    // "adb disconnect" (a stale offline entry would make adb refuse the connect as
    // already there) and "adb connect". At most once per kRetrySeconds.
    void after_failure(const std::string& serial);
    // After a good screenshot: says once that a lost device is back.
    void after_success(const std::string& serial);

    bool lost() const { return lost_; }

    // True for "host:port" (a device reached over TCP), false for USB serials and
    // adb's own "emulator-5554" names.
    static bool is_network_serial(const std::string& serial);

  private:
    RetryThrottle throttle_;
    bool lost_ = false;
};

}  // namespace kestrow::screencap
