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
#include "core/matcher/template_matcher.h"
#include "core/ocr/ocr_reader.h"
#include "core/templatekit/run_journal.h"
#include "core/window/target_binding.h"

// The small interfaces through which the automation worker reaches the outside
// world: frames and their mapping, clicks, the target selection, the keep-awake
// guard and time. Production binds them to the capture and input facades; tests
// bind them to scripted fakes.
namespace kestrow::engine {

// A frame size in pixels.
struct Resolution {
    int w = 1920;
    int h = 1080;
    bool operator==(const Resolution&) const = default;
};

// Frames of the game area and the mapping of a frame point back to the target.
class FrameSource {
  public:
    virtual ~FrameSource() = default;

    // The capture method that was asked for, after normalisation ("adb", "framepool", ...).
    virtual std::string method() const = 0;
    virtual void set_device(const std::string& serial) = 0;
    virtual void set_window(std::uintptr_t hwnd) = 0;
    // Binds the run's one target; the input side made next acts on it too. The default
    // binds the target's device through set_device, else its window through set_window.
    virtual void bind(const TargetBinding& target);

    // Always a frame; a failed capture is a black frame.
    virtual cv::Mat capture_game_area() = 0;
    // The size of the last frame handed out.
    virtual Resolution get_resolution() const = 0;
    // A frame point in screen coordinates or device pixels.
    virtual cv::Point game_to_screen(int gx, int gy) = 0;
    // Whether the bound target is gone, as the last capture found it: the game window
    // closed and not found again, or the adb device no longer listed. Frames are blank
    // meanwhile, and the run waits longer between its turns.
    virtual bool target_lost() const { return false; }
};

// Delivers one left click at a point already in screen coordinates or device
// pixels. A click that cannot be delivered is dropped by the implementation.
class InputSink {
  public:
    virtual ~InputSink() = default;
    virtual void set_keep_mouse(bool keep) = 0;
    virtual void click_at(int x, int y, int screen_w = 1920, int screen_h = 1080) = 0;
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

    virtual std::unique_ptr<FrameSource> make_capturer(const std::string& method) = 0;
    // The selected adb device's serial, when the selection is one.
    virtual std::optional<std::string> get_selected_device() = 0;
    // The window to bind now, 0 when there is none (may replace the selection).
    virtual std::uintptr_t resolve_hwnd() = 0;
    // The input side, bound to the target of the capturer made last.
    virtual std::unique_ptr<InputSink> make_input(const std::string& method) = 0;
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
