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
#include "core/engine/combat_module.h"
#include "core/engine/engine_ports.h"
#include "core/engine/progress_watchdog.h"
#include "core/engine/run_end.h"
#include "core/engine/season_reroll.h"
#include "core/matcher/game_state.h"
#include "core/matcher/state_detector.h"
#include "core/matcher/template_matcher.h"

namespace kestrow {

class ConfigManager;

// One run of a mission, from the operator's start to the stop, on its own thread:
// capture a frame, detect the game state, act, wait; again until stopped.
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
    // What lives for one run.
    struct RunValues;

    // How long after the first buff click the buff screen may still show before the
    // click counts as swallowed. The game takes no input while a screen animates in
    // (about 1 to 1.5 s) and answers a taken buff with its option at once; the first
    // look comes post_click_wait (1 s by default) after the click. Five seconds covers
    // a slow transition plus the default waits twice over, while a swallowed click
    // costs the run only those seconds instead of the rest of the run.
    static constexpr double kBuffAnswerSeconds = 5.0;
    // A buff screen that looks exactly as it did at the click this long after it
    // (post_click_wait and one look) did not take the click: the game answers a taken
    // buff at once, so a screen that has not moved at all is selected again at once.
    // A screen that moved (it answered and is still changing) is given
    // kBuffAnswerSeconds.
    static constexpr double kBuffRecheckSeconds = 1.0;
    // The waits of the turns while the target is gone: a window is looked for again
    // at each turn, a device is reconnected; doubling from the first to the last.
    static constexpr double kLostFirstWait = 1.0;
    static constexpr double kLostDeviceLastWait = 30.0;
    static constexpr double kLostWindowLastWait = 10.0;
    // How long codex synthesis mode or fallback retreat mode may find nothing to click
    // before it is left. Their last screen (the settle picture, the retreat button) can
    // pass unseen while a turn waits, and then nothing would ever end them; twenty
    // seconds is well beyond the few seconds the game animates between two of their
    // steps, and the run goes on within the same minute.
    static constexpr double kModeIdleSeconds = 20.0;
    // The buff's option takes two clicks, each possibly swallowed while the screen
    // animates in: the follow-up clicks it again on at least this many looks (and for
    // kBuffAnswerSeconds) before an option that stays is left to the table.
    static constexpr int kBuffOptionLooks = 3;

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
    std::optional<GameState> prev_state;
    bool codex_active = false;
    bool buff_active = false;
    bool buff_done = false;
    // Whether this run has been counted: the codex screen stays when its click is
    // swallowed by an animation, and the next look at it is the same run, not a new one.
    // Cleared at the main menu, which lies between two runs.
    bool run_counted = false;
    // The screen whose visit has been counted (a victory, a death, an event): the
    // screen stays while its click is swallowed, and each look at it is the same
    // battle or event. Cleared by a turn that detects another known screen.
    std::optional<GameState> counted_screen_;
    // Clicks handed to the input side, and how many of them the watchdog has seen.
    long clicks_made_ = 0;
    long clicks_seen_ = 0;
    // The wait of the next turn while the target is gone; nothing while it is there.
    std::optional<double> lost_wait_;
    double retreat_cooldown = 0.0;  // on clock_'s scale
    int retreat_toggle = 0;
    bool fallback_retreating = false;
    // When the first buff was last clicked or its answer taken (clock_'s scale): a buff
    // screen still showing long after it was not taken.
    double buff_clicked_at = 0.0;
    // The buff screen as it looked at that click (a thumbnail), to tell a swallowed
    // click from an answer.
    cv::Mat buff_clicked_look_;
    // When the buff follow-up first clicked the buff's option, and on how many looks it
    // has clicked it since.
    double buff_option_clicked_at = 0.0;
    int buff_option_looks = 0;
    // Since when codex synthesis mode, and fallback retreat mode, have found nothing to
    // click; nothing while they act.
    std::optional<double> codex_idle_since;
    std::optional<double> fallback_idle_since;

    mutable std::mutex report_mutex_;  // guards the values below
    std::map<std::string, int> published_stats_;
    std::optional<std::string> start_error_;
    cv::Mat last_frame_;

    RunValues* run_ = nullptr;  // set while execute() runs

    // Puts every flag and timer that ties the worker to one visit of a screen (the buff
    // taken, the modes, the retreat deadline and alternation, the UNKNOWN count, the
    // last state) back to its start-of-run value, so the next frame is judged afresh.
    void clear_visit_flags();
    // Whether a mode that has found nothing to do since `since` has waited `limit`
    // seconds; starts the count when it has not begun.
    bool idle_for(std::optional<double>& since, double limit);
    // Whether kBuffAnswerSeconds have passed since buff_clicked_at.
    bool buff_answer_overdue() const;

    bool start_run(std::unique_ptr<RunValues>& run);
    void end_run();
    void turn();
    void turn_body();

    // The modes of the Zero System mission.
    // Whether the follow-up took the turn; when not, the table acts on the frame.
    bool buff_follow_up(const cv::Mat& frame, GameState state);
    void codex_synthesis(const cv::Mat& frame, GameState state);

    // The action table.
    void dispatch_state(GameState state, const cv::Mat& frame);
    void handle_result_next(const cv::Mat& frame);
    void handle_fallback_retreat(const cv::Mat& frame);
    bool fallback_turn(const cv::Mat& frame);
    void handle_season_reroll(const cv::Mat& frame, GameState state);

    void first_buff(const cv::Mat& frame);
    // Counts the screen's visit once: true on its first look.
    bool first_look_at(GameState screen);
    // A turn while the target is gone: no detection, no click; a wait that doubles.
    void wait_for_target(const cv::Mat& frame);
    std::optional<cv::Point> buff_region_centre() const;
    void room_choice(const cv::Mat& frame);
    void event_sweep();
    void acquire_confirmation();
    void settlement(const cv::Mat& frame);
    void fallback_entry();
    void retreat_click();
    void skip_leftmost(const cv::Mat& frame);

    // Clicks, all in frame coordinates through the one click path.
    void click_point(int x, int y);
    void click_last(int dx = 0, int dy = 0);
    void click(const std::string& tpl_name);  // the offset click
    // The points in order, 0.2 s after each click.
    void click_each(const std::vector<cv::Point>& points);

    std::unique_ptr<engine::StuckResponder> make_watchdog(const RunValues& run);
    // The progress watchdog's look at this turn (fed in every mode); true when it took
    // the turn.
    bool watch_progress(const cv::Mat& frame, std::optional<GameState> state);
    // Ends the run by itself with `reason`, telling the window first.
    void end_by_itself(engine::RunEnd reason, const QString& event, const std::string& text);

    void sleep(double seconds);
    // A timing value read during a turn (see the definition for the rule).
    double timing(const settings::Key& key, settings::Reader reader);
    void warn_modes_that_cannot_end(const RunValues& run) const;
    void fail_start(const std::string& text);
    // Stop conditions (worker_stops.cpp): read at the start, tested at each turn's head.
    void read_stop_conditions();
    bool stop_condition_reached();
    // Appends the run's history line: the one place a history entry is written.
    void record_history();
    void keep_frame(const cv::Mat& frame);
    void raise_stat(const std::string& key, bool emit_copy);
    void publish_stats();
    cv::Point last_pos() const;
};

}  // namespace kestrow
