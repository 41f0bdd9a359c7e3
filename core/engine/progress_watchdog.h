#pragma once

#include <functional>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "core/config/document.h"
#include "core/engine/engine_ports.h"
#include "core/matcher/game_state.h"

// Notices an unattended run that no longer gets anywhere (a hung game, a screen the
// action table cannot leave, a lost device) and reacts in two steps: first it warns,
// keeps a picture and drops the per-visit modes that may be what holds the run;
// if that does not help either, it restarts the game on an adb device or ends the run.
namespace kestrow::engine {

// The watchdog's keys, as read when a run starts.
struct WatchdogSettings {
    double stuck_seconds = 180.0;    // 0: no watchdog
    double battle_seconds = 900.0;   // a battle that keeps moving may last this long
    double loading_seconds = 300.0;  // any other screen without clicks, moving, this long
    int max_restarts = 3;            // restarts with no run completed between them
    std::string restart_package;     // empty: no restart (always a valid package name otherwise)
    std::string package_problem;     // why a configured package was refused; empty when none was
};

// Reads `watchdog.stuck_seconds` (number, default 180, 0 turns the watchdog off),
// `watchdog.battle_seconds` (900), `watchdog.loading_seconds` (300),
// `watchdog.max_restarts` (whole number, 3) and `watchdog.restart_package` (text,
// default empty). A value of the wrong type (or a negative one) falls back to the
// default with a warning; a package that is not an Android package name is refused
// with an error line and counts as not set, so it never reaches the device's shell.
WatchdogSettings read_watchdog_settings(const Document& cfg);

// The pure part: decides from the frames, states and clicks of the turns, and the
// time the caller gives, whether the game moves on.
//
// Progress is the game moving on, not the picture moving:
// - a turn whose detected state differs from the last turn's is progress;
// - on a screen the run has not clicked during this visit (a battle, a loading
//   screen), a frame that differs visibly from the frame of the last progress is
//   progress too, for as long as the screen's own limit allows (battle_seconds for a
//   battle, loading_seconds for any other): a battle animates while it plays, but a
//   spinner that turns for ever is a hang;
// - once the run has clicked a screen, only a new state is progress: a game that
//   ignores the clicks is hung, however much its picture moves.
// "Visibly": both frames are reduced to a 64x36 grey thumbnail (INTER_AREA, so each
// cell is the mean of a 30x30 block of a 1920x1080 frame), and at least kVisibleCells
// cells differ by kCellChange grey levels or more. Averaging over blocks removes pixel
// noise: capture or compression noise of several grey levels per pixel moves a cell's
// mean by a fraction of a level, however many cells it touches. Anything that moves on
// the screen (a sprite, an effect, a loading bar) shifts whole cells by many levels.
// A single blinking dot moves one or two cells and does not count.
// Comparing with the frame of the last progress rather than with the previous turn's
// means a slow change (a fade, a bar that creeps) adds up until it counts.
//
// The times are the run's own (RunClock): a pause neither counts as stuck time nor
// as progress.
class ProgressWatchdog {
  public:
    // Measured on the simulated game through adb: screenshots of a hung screen, 1.5 s
    // apart, have no changed cell; those of its animated battle 87 to 98 cells.
    // Synthetic frames (progress_watchdog_test): noise of sigma 4 per pixel plus JPEG
    // compression changes no cell; one sprite of 80 px moving once changes 20.
    static constexpr double kCellChange = 4.0;
    static constexpr int kVisibleCells = 4;
    static constexpr int kThumbWidth = 64;
    static constexpr int kThumbHeight = 36;

    enum class Alarm {
        None,
        Stuck,       // the first stuck period has passed without progress
        StillStuck,  // another one has passed since the Stuck alarm
    };

    // The limits in seconds; `stuck_seconds` <= 0 turns the watchdog off: every look
    // answers None.
    ProgressWatchdog(const WatchdogSettings& limits, double now);
    // Only the stuck period; the screens without clicks take the default limits.
    ProgressWatchdog(double stuck_seconds, double now);

    // One turn's look: its frame, its detected state (nothing when the turn detected
    // none), whether the run clicked since the last look, and the time. The first
    // look only sets the reference.
    Alarm observe(const cv::Mat& frame, std::optional<GameState> state, bool clicked, double now);

    // Starts afresh from `now`: no reference frame, no alarm raised (after a restart).
    void reset(double now);

    // Whole seconds since the last progress.
    int still_seconds(double now) const;
    // Whole seconds since the current screen came (its state was first detected).
    int visit_seconds(double now) const;
    // Whether the last alarm came from a screen without clicks that moved beyond its
    // limit rather than from a screen that stood still (or ignored the clicks).
    bool alarm_from_limit() const { return alarm_from_limit_; }
    // The limit of a screen the run has not clicked: battle_seconds for a battle,
    // loading_seconds for any other.
    double screen_limit(std::optional<GameState> state) const;

    static cv::Mat thumbnail(const cv::Mat& frame);
    // The cells of two thumbnails that differ by kCellChange grey levels or more (all
    // of them when one thumbnail is missing).
    static int changed_cells(const cv::Mat& thumb_a, const cv::Mat& thumb_b);

  private:
    void progress(cv::Mat thumb, double now);

    WatchdogSettings limits_;
    double last_progress_;
    double alarm_base_;  // the time the next alarm counts from
    double visit_since_;
    bool clicked_in_visit_ = false;
    bool alarm_from_limit_ = false;
    int alarms_ = 0;     // alarms raised since the last progress
    cv::Mat reference_;  // thumbnail of the frame at the last progress
    std::optional<GameState> last_state_;
};

// What the run offers the watchdog's reactions.
struct StuckHooks {
    std::function<void()> clear_visit_flags;
    // Raises the run's "recoveries" counter and publishes the counters.
    std::function<void()> count_recovery;
    // Restarts the game on the run's adb device, true when the restart happened;
    // empty when the run has no adb target.
    std::function<bool(const std::string& package)> restart_app;
    // Tells the operator outside the window: `event` "restarted" or "restart_failed".
    std::function<void(const std::string& event, const std::string& text)> notice;
    // Ends the run by itself ("stuck"), with the operator's text.
    std::function<void(const std::string& text)> end_run;
};

// The watchdog of one run with its reactions, on the run's clock.
class StuckResponder {
  public:
    StuckResponder(WatchdogSettings settings, StuckHooks hooks, const Clock& clock);

    // Looks at one turn (`clicked`: the run clicked since the last look). True when
    // the watchdog took the turn (it warned and cleared the modes, restarted the game,
    // or is ending the run): the caller begins the next turn, which sees the screen
    // afresh.
    bool on_turn(const cv::Mat& frame, std::optional<GameState> state, bool clicked);

    // A run was played to its end: the restarts count from zero again.
    void run_completed() { restarts_in_a_row_ = 0; }
    int restarts_in_a_row() const { return restarts_in_a_row_; }

  private:
    void warn(const cv::Mat& frame, std::optional<GameState> state);
    void recover(std::optional<GameState> state);
    void end(const std::string& text);

    WatchdogSettings settings_;
    StuckHooks hooks_;
    const Clock& clock_;
    ProgressWatchdog watchdog_;
    int restarts_in_a_row_ = 0;
};

// The picture of a stuck screen: debug/stuck_YYYYmmdd_HHMMSS.png (local time) under
// the program folder, created on demand. The path written, or nothing.
std::optional<std::string> save_stuck_picture(const cv::Mat& frame);

}  // namespace kestrow::engine
