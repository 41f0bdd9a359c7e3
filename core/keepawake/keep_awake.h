#pragma once

#include <cstdint>

namespace kestrow {

// Keeps the machine (and by default the display) awake while a run is active, through
// the OS layer's thread execution state. Take and release it on the same thread. Both
// calls are idempotent; one guard is used by one thread only.
class KeepAwake {
  public:
    explicit KeepAwake(bool keep_display = true) : keep_display_(keep_display) {}
    ~KeepAwake() = default;  // the run loop releases explicitly; see ScopedKeepAwake
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    bool keep_display() const { return keep_display_; }
    bool active() const { return active_; }

    // True when the guard is taken afterwards.
    bool enable();
    void disable();

  private:
    bool keep_display_;
    bool active_ = false;
};

// Holds a guard for a scope: enable on entry (result ignored), disable on exit.
class ScopedKeepAwake {
  public:
    explicit ScopedKeepAwake(KeepAwake& guard) : guard_(guard) { guard_.enable(); }
    ~ScopedKeepAwake() { guard_.disable(); }
    ScopedKeepAwake(const ScopedKeepAwake&) = delete;
    ScopedKeepAwake& operator=(const ScopedKeepAwake&) = delete;

  private:
    KeepAwake& guard_;
};

}  // namespace kestrow
