/*
 * Spaces out attempts by comparing the clock with the last attempt let through.
 */
#include "core/window/retry_throttle.h"

#include <chrono>

namespace kestrow {

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

RetryThrottle::RetryThrottle(double interval_s, Now now) : interval_(interval_s), now_(std::move(now)) {}

bool RetryThrottle::ready() {
    const double now = now_();
    // A refusal leaves last_ alone, so asking often doesn't delay the next attempt: with interval
    // 1.0 and a pass at 5.0, 5.9 is refused and 6.0 passes.
    if (last_ && now - *last_ < interval_) return false;
    last_ = now;
    return true;
}

}  // namespace kestrow
