#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core/config/document.h"
#include "core/config/settings_table.h"
#include "core/engine/engine_ports.h"
#include "core/engine/run_end.h"
#include "core/matcher/game_state.h"
#include "core/matcher/state_detector.h"
#include "core/matcher/template_matcher.h"
#include "core/ocr/ocr_reader.h"

// What a mission is to the run that drives it, and what the run offers a mission.
// The worker owns the thread, the loop, the target, the counters and the watchdog; a
// mission decides what one turn does with the frame the worker captured.
namespace kestrow::engine {

// The short wait after most steps of both missions, so that the game has drawn the
// answer to a click before the next look.
inline constexpr double kStepDelay = 0.05;

// The run as a mission reaches it. Every click goes through the run's one click path
// (frame coordinates, mapped to the target there), every wait through the run's clock,
// every counter to the Run page. Used on the worker's thread only.
class MissionContext {
  public:
    virtual ~MissionContext() = default;

    // The run's document, shared with the pages: each read takes its lock.
    virtual const Document& config() const = 0;
    virtual const TemplateMatcher& matcher() const = 0;
    virtual StateDetector& detector() = 0;
    // The size of this turn's frame.
    virtual Resolution resolution() const = 0;

    // The state the frame shows, with the state line when it changed and the frame
    // offered to the run journal.
    virtual GameState detect(const cv::Mat& frame) = 0;
    // The state the last detection found; nothing at the start and after the per-visit
    // flags were cleared.
    virtual std::optional<GameState> last_state() const = 0;
    // The progress watchdog's look at this turn; true when it took the turn, and the
    // mission then does nothing more in it.
    virtual bool watch_progress(const cv::Mat& frame, std::optional<GameState> state) = 0;
    // A run of the game was played to its end: the watchdog's restarts count from zero.
    virtual void run_completed() = 0;
    // Whether the run's limit of runs ends the run on this screen; when true the run is
    // already ending, with its line.
    virtual bool run_limit_reached(GameState state) = 0;

    // A click at a frame point; dropped once the run is stopping.
    virtual void click_point(int x, int y) = 0;
    virtual void sleep(double seconds) = 0;
    // The run's time in seconds (pauses left out).
    virtual double now() const = 0;
    // A timing value read during a turn; a value of the wrong type takes the default
    // with one warning per run.
    virtual double timing(const settings::Key& key, settings::Reader reader) = 0;

    // Raises the counter `key`; `publish` sends the counters to the Run page too.
    virtual void raise_stat(const std::string& key, bool publish) = 0;
    // A notice for the operator (the found buff).
    virtual void notify(const std::string& text) = 0;
    // Tells the window the run is ending by itself (`event` as run_ended takes it); the
    // stop is asked for separately.
    virtual void report_end(const std::string& event, const std::string& text) = 0;
    virtual void request_stop(RunEnd reason) = 0;
    // The text reader for an OCR backend; throws OcrError when it cannot work here.
    virtual std::unique_ptr<OcrReader> make_ocr_reader(const std::string& backend) = 0;
};

// What a mission's start check found.
struct StartCheck {
    // Why the run cannot start, as the ERROR line that ends its start; nothing when it can.
    std::optional<std::string> problem;
    // What the operator should know once the run has started (WARNING lines).
    std::vector<std::string> warnings;
};

// One mission of the run: built at the run's start over the run's context, which
// outlives it.
class Mission {
  public:
    virtual ~Mission() = default;

    // Checked once, after the target, the templates and the rules are bound and before
    // the run's start line.
    virtual StartCheck start_check() = 0;
    // One turn on the frame the worker captured (the target is there and the run is not
    // stopping): detection, the watchdog's look and the mission's action, with all of
    // the turn's waits. A failure is thrown to the worker's turn edge.
    virtual void turn(const cv::Mat& frame) = 0;
    // Puts every flag and timer that ties the mission to one visit of a screen back to
    // its start-of-run value, so the next frame is judged afresh (the watchdog's
    // recovery).
    virtual void clear_visit_flags() = 0;
    // The watchdog restarted the game, which comes back on its main menu.
    virtual void game_restarted() {}
};

// The mission of a mission key: "season_reroll", else the Zero System run (the
// default). Reads what every start checks of the document (the click offsets).
std::unique_ptr<Mission> make_mission(const std::string& key, const Document& cfg, MissionContext& run);

}  // namespace kestrow::engine
