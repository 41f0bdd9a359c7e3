#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "core/config/document.h"
#include "core/control/controller.h"
#include "core/matcher/template_matcher.h"
#include "core/ocr/ocr_reader.h"
#include "core/templatekit/run_journal.h"
#include "core/window/target_binding.h"

// The small interfaces through which the automation worker reaches the outside
// world: the target's controller (frames, their mapping, clicks), the target
// selection, the keep-awake guard and time. Production binds them to the capture and input facades; tests
// bind them to scripted fakes.
namespace kestrow::engine {

// A frame size in pixels.
struct Resolution {
    int w = 1920;
    int h = 1080;
    bool operator==(const Resolution&) const = default;
};

// Holds the machine awake while a run is active.
class KeepAwakeHook {
  public:
    virtual ~KeepAwakeHook() = default;
    virtual bool enable() = 0;
    virtual void disable() = 0;
};

// Time as the worker sees it. Every wait of a run goes through sleep, so tests can
// record the waits instead of making them.
class Clock {
  public:
    virtual ~Clock() = default;
    // Seconds on a monotonic scale (deadlines only compare against this).
    virtual double now() const = 0;
    virtual void sleep(double seconds) = 0;
    // The run is stopping: the wait in progress and every later one return at once.
    // Called from any thread. A clock that only records its waits has nothing to cut
    // short.
    virtual void interrupt() {}
};

// The steady clock and real sleeps, which a stop cuts short. Once interrupted it no
// longer waits at all, so each worker has a clock of its own.
class SteadyClock : public Clock {
  public:
    double now() const override;
    void sleep(double seconds) override;
    void interrupt() override;

  private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool interrupted_ = false;
};

// The run's own time: the time of a clock with the pauses taken out. While paused it
// stands still, so a deadline of the run (the watchdog's period, a mode's idle time,
// the buff's answer) neither passes nor comes closer during a pause. Waits and the
// stop's interruption go to the wrapped clock. Used by the worker's thread only,
// except interrupt.
class RunClock : public Clock {
  public:
    explicit RunClock(std::shared_ptr<Clock> base) : base_(std::move(base)) {}
    double now() const override;
    void sleep(double seconds) override { base_->sleep(seconds); }
    void interrupt() override { base_->interrupt(); }

    void pause();
    void resume();
    bool paused() const;

  private:
    std::shared_ptr<Clock> base_;
    // The run's thread pauses and resumes; the window and the command line read the
    // run's time from theirs.
    mutable std::mutex mutex_;
    double paused_total_ = 0.0;
    std::optional<double> paused_at_;
};

// What a run binds at its start. The worker drives the order and writes the log
// lines; an implementation only builds and answers.
class EngineBackends {
  public:
    virtual ~EngineBackends() = default;

    // The selected adb device's serial, when the selection is one.
    virtual std::optional<std::string> get_selected_device() = 0;
    // The window to bind now, 0 when there is none (may replace the selection).
    virtual std::uintptr_t resolve_hwnd() = 0;
    // The controller of the run's target, with the methods decided for it.
    virtual std::unique_ptr<Controller> make_controller(const TargetBinding& target,
                                                        const ControllerSetup& setup) = 0;
    virtual std::unique_ptr<KeepAwakeHook> make_keep_awake() = 0;

    // The template library of a folder and the raw pixel rules of a profile. The
    // defaults read the program folder.
    virtual std::unique_ptr<TemplateMatcher> make_templates(const std::filesystem::path& dir);
    virtual Json load_rules(const std::optional<std::string>& profile);
    // The run journal within the document's bounds, in the program folder's journal/;
    // nothing when the bounds keep no frame.
    virtual std::unique_ptr<RunJournal> make_journal(const Document& cfg);
    // The text reader of the season reroll for a backend name ("windows", "paddle");
    // throws OcrError when that recogniser cannot work here.
    virtual std::unique_ptr<OcrReader> make_ocr_reader(const std::string& backend);
    // Force-stops the app `package` on the adb device `serial` and launches it again;
    // true only when both commands ran and reported success. The default runs them
    // through adb (restart_game).
    virtual bool restart_app(const std::string& serial, const std::string& package);
};

}  // namespace kestrow::engine
