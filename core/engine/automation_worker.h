#pragma once

#include <QDateTime>
#include <QString>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core/config/document.h"
#include "core/config/settings_table.h"
#include "core/engine/engine_ports.h"
#include "core/engine/progress_watchdog.h"
#include "core/engine/run_end.h"
#include "core/matcher/game_state.h"
#include "core/matcher/state_detector.h"
#include "core/matcher/template_matcher.h"

namespace kestrow {

class ConfigManager;
namespace engine {
class MissionContext;
struct RunValues;
}  // namespace engine

// One run of a mission, from the operator's start to the stop, on its own thread:
// capture a frame and hand it to the mission's turn (core/engine/missions), which
// detects the game state, acts and waits; again until stopped. The worker keeps what
// every mission shares: the start and its checks, pause and stop, the turn's error
// edge, the target's loss, the counters, the watchdog and the stop conditions.
//
// Only request_stop, set_paused and is_paused may be called from other threads.
// Everything else belongs to the worker's thread. The configuration document is
// shared with the pages: every read goes through the document's lock, and keys
// read during turns take effect at their next read.
class AutomationWorker : public QThread {
    Q_OBJECT

  public:
    // Binds to the manager's current document and the real capture and input
    // facades.
    explicit AutomationWorker(ConfigManager& manager, QObject* parent = nullptr);

    // Binds to `cfg` and to the given backends and clock (tests, tools).
    AutomationWorker(std::shared_ptr<Document> cfg, std::shared_ptr<engine::EngineBackends> backends,
                     std::shared_ptr<engine::Clock> clock = nullptr, QObject* parent = nullptr);
    ~AutomationWorker() override;

    // Asks the run to stop; `reason` says why (the operator's stop unless told). The
    // first reason given is the one the run ends with.
    void request_stop(engine::RunEnd reason = engine::RunEnd::Stopped);
    void set_paused(bool paused);
    bool is_paused() const;
    bool stop_requested() const;

    // Stops the run once the game is back on its main menu after `runs` runs were
    // entered (0: no limit). Set before start.
    void set_run_limit(int runs);
    // Stops the run after `seconds` of running, pauses left out (0: no limit). Set
    // before start; without it the run takes stop.max_minutes (and stop.max_runs for
    // the run limit) from the document.
    void set_time_limit(double seconds);
    // Where the run's history line goes at its end (nothing: no history). The
    // program's worker writes history.jsonl in the program folder.
    void set_history_file(std::optional<std::filesystem::path> file);

    // The last frame captured (a shared copy; empty before the first). Safe from any
    // thread.
    cv::Mat last_frame() const;
    // Seconds the run has been running, pauses left out. Safe from any thread.
    double active_seconds() const;

    // The whole run on the calling thread; run() calls it on the worker's thread.
    void execute();

    // The counters as they stand ("runs", "battles", "events", "recoveries"). Safe from
    // any thread.
    QVariantMap stats_snapshot() const;

    // The first required key that `cfg` lacks, as "game.resolution", or nothing.
    static std::optional<std::string> missing_required_key(const Document& cfg);

    // Why the run could not start (a missing required key, no templates, no target), or
    // nothing.
    std::optional<std::string> start_error() const;

    // How the run ended (Running until it has). Safe from any thread; the one place
    // where a run's end is decided, for the command line's exit status, the run
    // history and the notices.
    engine::RunEnd end_reason() const;

  signals:
    void stats_changed(const QVariantMap& stats);
    void notify(const QString& text);
    // The run ended by itself rather than by the operator's stop. `event` is one of
    // "target_found", "stuck", "start_failed"; `text` says what happened in the
    // operator's words. Emitted once, before the run's end line.
    void run_ended(const QString& event, const QString& text);
    // Something the operator should hear about while the run goes on: `event` is
    // "restarted" (the watchdog restarted the hung game) or "restart_failed".
    void run_event(const QString& event, const QString& text);

  protected:
    void run() override;

  private:
    // What the run's mission reaches of the worker (mission_port.cpp).
    class MissionPort;
    std::unique_ptr<engine::MissionContext> mission_port(engine::RunValues& run);

    // The waits of the turns while the target is gone: a window is looked for again
    // at each turn, a device is reconnected; doubling from the first to the last.
    static constexpr double kLostFirstWait = 1.0;
    static constexpr double kLostDeviceLastWait = 30.0;
    static constexpr double kLostWindowLastWait = 10.0;

    std::shared_ptr<Document> cfg;
    std::shared_ptr<engine::EngineBackends> backends_;
    // The run's time (pauses taken out) over the given clock; every deadline of the run
    // reads it, every wait goes through it.
    std::shared_ptr<engine::RunClock> run_clock_;
    std::shared_ptr<engine::Clock> clock_;

    std::atomic<bool> stop_evt{false};
    std::atomic<bool> pause_evt{false};
    std::atomic<int> run_limit_{0};
    std::atomic<bool> run_limit_set_{false};
    std::atomic<double> time_limit_{0.0};
    std::atomic<bool> time_limit_set_{false};
    std::optional<std::filesystem::path> history_file_;
    // The run's start on run_clock_'s scale (which stands still while paused) and on
    // the wall clock.
    std::atomic<double> started_at_{0.0};
    QDateTime started_wall_;
    std::atomic<bool> running_{false};
    // The stop-at clock time as a deadline on clock_'s scale, when one is set.
    std::optional<double> stop_at_deadline_;
    std::string stop_at_text_;
    std::atomic<engine::RunEnd> end_reason_{engine::RunEnd::Running};

    // Worker-thread fields.
    // The state the last detection found; logged when it changes.
    std::optional<GameState> prev_state;
    // Clicks handed to the input side, and how many of them the watchdog has seen.
    long clicks_made_ = 0;
    long clicks_seen_ = 0;
    // The wait of the next turn while the target is gone; nothing while it is there.
    std::optional<double> lost_wait_;

    mutable std::mutex report_mutex_;  // guards the values below
    std::map<std::string, int> published_stats_;
    std::optional<std::string> start_error_;
    cv::Mat last_frame_;

    engine::RunValues* run_ = nullptr;  // set while execute() runs

    // Puts every flag and timer that ties the run to one visit of a screen (the
    // mission's modes and counts of looks, the last state) back to its start-of-run
    // value, so the next frame is judged afresh.
    void clear_visit_flags();

    bool start_run(std::unique_ptr<engine::RunValues>& run);
    void end_run();
    void turn();
    void turn_body();
    // The turn's detection: the state line when the state changed, and the frame
    // offered to the run journal.
    GameState detect_state(const cv::Mat& frame);
    // A turn while the target is gone: no detection, no click; a wait that doubles.
    void wait_for_target(const cv::Mat& frame);

    // A click at a frame point through the one click path.
    void click_point(int x, int y);

    std::unique_ptr<engine::StuckResponder> make_watchdog(const engine::RunValues& run);
    // The progress watchdog's look at this turn (fed in every mode); true when it took
    // the turn.
    bool watch_progress(const cv::Mat& frame, std::optional<GameState> state);
    // Ends the run by itself with `reason`, telling the window first.
    void end_by_itself(engine::RunEnd reason, const QString& event, const std::string& text);

    void sleep(double seconds);
    // A timing value read during a turn (see the definition for the rule).
    double timing(const settings::Key& key, settings::Reader reader);
    void fail_start(const std::string& text);
    // Stop conditions (worker_stops.cpp): read at the start, tested at each turn's head.
    void read_stop_conditions();
    bool stop_condition_reached();
    // Whether the limit of runs is reached on this screen (the main menu after the
    // last run); then the run ends with its line.
    bool run_limit_reached(GameState state);
    // Appends the run's history line: the one place a history entry is written.
    void record_history();
    void keep_frame(const cv::Mat& frame);
    void raise_stat(const std::string& key, bool emit_copy);
    void publish_stats();
};

}  // namespace kestrow
