#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core/engine/missions/combat_module.h"
#include "core/engine/missions/mission.h"

namespace kestrow::engine {

// click_offsets: template name -> [dx, dy]. Entries that are not two integers are
// left out with a warning, so one typo does not stop a run.
std::map<std::string, cv::Point> read_click_offsets(const Document& cfg);

// The Zero System run: the action table acts on each detected screen, and three modes
// take the turns while they last: the buff follow-up after the first buff, codex
// synthesis, and the fallback retreat of the first floor. Counts runs, battles and
// events.
class ZeroSystemMission : public Mission {
  public:
    ZeroSystemMission(MissionContext& run, std::map<std::string, cv::Point> offsets);

    StartCheck start_check() override;
    void turn(const cv::Mat& frame) override;
    void clear_visit_flags() override;
    // The game that comes back on its main menu after a restart is not in the run it
    // was in: that run was not played to its end.
    void game_restarted() override { run_counted_ = false; }

  private:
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
    // Looks at an unknown screen in a row before one line says so.
    static constexpr int kUnknownLooksWarned = 50;

    MissionContext& run_;
    const std::map<std::string, cv::Point> offsets_;
    CombatModule combat_;
    // Looks at an unknown screen since the last known one.
    int unknown_cnt_ = 0;

    bool codex_active_ = false;
    bool buff_active_ = false;
    bool buff_done_ = false;
    // Whether this run has been counted: the codex screen stays when its click is
    // swallowed by an animation, and the next look at it is the same run, not a new one.
    // Cleared at the main menu, which lies between two runs.
    bool run_counted_ = false;
    // The screen whose visit has been counted (a victory, a death, an event): the
    // screen stays while its click is swallowed, and each look at it is the same
    // battle or event. Cleared by a turn that detects another known screen.
    std::optional<GameState> counted_screen_;
    double retreat_cooldown_ = 0.0;  // on the run's clock
    int retreat_toggle_ = 0;
    bool fallback_retreating_ = false;
    // When the first buff was last clicked or its answer taken (the run's clock): a
    // buff screen still showing long after it was not taken.
    double buff_clicked_at_ = 0.0;
    // The buff screen as it looked at that click (a thumbnail), to tell a swallowed
    // click from an answer.
    cv::Mat buff_clicked_look_;
    // When the buff follow-up first clicked the buff's option, and on how many looks it
    // has clicked it since.
    double buff_option_clicked_at_ = 0.0;
    int buff_option_looks_ = 0;
    // Since when codex synthesis mode, and fallback retreat mode, have found nothing to
    // click; nothing while they act.
    std::optional<double> codex_idle_since_;
    std::optional<double> fallback_idle_since_;

    // The modes (zero_system_mission.cpp).
    // Whether the follow-up took the turn; when not, the table acts on the frame.
    bool buff_follow_up(const cv::Mat& frame, GameState state);
    void codex_synthesis(const cv::Mat& frame, GameState state);
    void handle_fallback_retreat(const cv::Mat& frame);
    bool fallback_turn(const cv::Mat& frame);
    // Whether a mode that has found nothing to do since `since` has waited `limit`
    // seconds; starts the count when it has not begun.
    bool idle_for(std::optional<double>& since, double limit);
    // Whether kBuffAnswerSeconds have passed since buff_clicked_at_.
    bool buff_answer_overdue() const;

    // The action table (action_table.cpp).
    void dispatch_state(GameState state, const cv::Mat& frame);
    void handle_result_next(const cv::Mat& frame);
    void first_buff(const cv::Mat& frame);
    // Counts the screen's visit once: true on its first look.
    bool first_look_at(GameState screen);
    std::optional<cv::Point> buff_region_centre() const;
    void room_choice(const cv::Mat& frame);
    void event_sweep();
    void acquire_confirmation();
    void settlement(const cv::Mat& frame);
    void fallback_entry();
    void retreat_click();
    void skip_leftmost(const cv::Mat& frame);

    // Clicks, all in frame coordinates through the run's click path.
    void click_point(int x, int y) { run_.click_point(x, y); }
    void click_last(int dx = 0, int dy = 0);
    void click(const std::string& tpl_name);  // the offset click
    // The points in order, 0.2 s after each click.
    void click_each(const std::vector<cv::Point>& points);
    void sleep(double seconds) { run_.sleep(seconds); }
    cv::Point last_pos() const;
    bool retreat_on_first_floor(settings::Reader reader) const;
};

}  // namespace kestrow::engine
