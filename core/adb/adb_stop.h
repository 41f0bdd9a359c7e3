#pragma once

#include <functional>

// Giving up an adb command that a stop no longer needs. A run's thread waits on adb for
// seconds at a time (a screenshot, a device list, a reconnect), and an adb server that
// stops answering would hold the operator's stop until every time-out has passed. The
// thread that runs the commands installs one check for as long as it needs it; every
// wait of the adb client on that thread is cut into short slices and asks the check
// between them. A command given up this way yields nothing, as a failed one does.
namespace kestrow::adb {

// True once the commands of this thread are no longer wanted.
using StopCheck = std::function<bool()>;

// Installs `check` for the adb commands run on the calling thread while the scope
// lives; the check installed before comes back when it ends.
class StopScope {
  public:
    explicit StopScope(StopCheck check);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

  private:
    StopCheck previous_;
};

// Whether the check installed on this thread says stop; false without one.
bool stop_requested();

// How long one wait may block before the check is asked again, in milliseconds.
inline constexpr int kStopPollMs = 50;

}  // namespace kestrow::adb
