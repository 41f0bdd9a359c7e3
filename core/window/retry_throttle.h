#pragma once

#include <functional>
#include <optional>

// Spacing of the attempts to get a lost target back: looking for a window or
// reconnecting a device costs a discovery or an adb round trip, and a run that has
// lost its target turns over quickly on blank frames, so not every turn may try.
namespace kestrow {

// Seconds on a monotonic scale.
double steady_seconds();

// Lets an attempt through at most once per interval. The first attempt goes at once.
class RetryThrottle {
  public:
    using Now = std::function<double()>;
    explicit RetryThrottle(double interval_s, Now now = steady_seconds);

    // True when an attempt may be made now; it then counts as made.
    bool ready();
    // Forgets the last attempt: the next one goes at once.
    void reset() { last_.reset(); }
    double interval() const { return interval_; }
    void set_interval(double interval_s) { interval_ = interval_s; }

  private:
    double interval_;
    Now now_;
    std::optional<double> last_;
};

}  // namespace kestrow
