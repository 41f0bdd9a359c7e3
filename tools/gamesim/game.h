#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "tools/gamesim/scene.h"
#include "tools/gamesim/scene_catalog.h"

// The simulated game's state machine: the current screen, the flow table that a
// tap walks, the screens that move on by themselves, and the counters. Every
// change is reported to one listener as a JSON object (the event log's lines).
namespace kestrow::gamesim {

using Json = nlohmann::ordered_json;

// The Android package the simulated game answers to on its adb device.
inline constexpr const char* kPackageName = "com.kestrow.gamesim";

struct Counters {
    int runs = 0;      // runs started (a codex chosen)
    int battles = 0;   // battles won
    int events = 0;    // event options taken
    int strays = 0;    // taps outside every control
    int absorbed = 0;  // taps that arrived while a screen change was still under way
    int taps = 0;      // all taps
    int attempts = 0;  // season map entries
    int found = 0;     // target buffs taken in the season map

    Json to_json() const;
};

class Game {
  public:
    using Clock = std::chrono::steady_clock;
    using Listener = std::function<void(const Json&)>;

    // The script of the season offer's buff texts: one client's, or a mix that
    // draws the script of each card.
    enum class BuffScript { Simplified, Traditional, Mixed };

    struct Options {
        std::uint32_t seed = 1;
        BuffScript buff_script = BuffScript::Simplified;
        int floors = 3;
        double advance_seconds = 4.0;  // combat and the settle-done picture move on after this long
        // A screen change takes this long, as the game's own transitions do; taps that
        // arrive meanwhile are absorbed (neither hits nor strays).
        double transition_seconds = 0.0;
        std::string start = "main_menu";
        // The first time the game shows this screen it hangs there: the picture stays,
        // taps change nothing and nothing moves on by itself, until the app is restarted.
        std::string freeze_at;
        // The hung screen shows a turning busy spinner: its picture moves, the game does not.
        bool freeze_spinner = false;
        // > 0: a battle lasts this long instead of advance_seconds, and its picture
        // moves (effects fly over the enemies) while the screen stays.
        double animated_battle_seconds = 0.0;
    };

    struct TapOutcome {
        bool hit = false;
        std::string control;  // the control hit, empty for a stray
        std::string from;
        std::string to;  // the screen after the tap (== from when nothing changed)
    };

    explicit Game(Options options, Clock::time_point now = Clock::now());

    const Scene& scene() const { return scene_; }
    const std::string& screen() const { return scene_.id; }
    const FlowView& view() const { return view_; }
    const Counters& counters() const { return counters_; }
    const Options& options() const { return options_; }

    // The current screen as a 1920x1080 BGR picture (drawn once per look; an
    // animated battle once per animation step).
    const cv::Mat& frame(Clock::time_point now = Clock::now());
    // Two looks with the same key show the same pixels.
    std::string picture_key(Clock::time_point now = Clock::now()) const;

    // The app's restart on its device: "am force-stop" ends it (the device shows its
    // home screen, a black picture), a launch starts it again on the main menu. Only
    // kPackageName is this app; other packages are logged and change nothing.
    void force_stop(const std::string& package, Clock::time_point now = Clock::now());
    void launch(const std::string& package, Clock::time_point now = Clock::now());
    bool frozen() const { return frozen_; }

    // A tap in scene pixels.
    TapOutcome tap(cv::Point p, Clock::time_point now = Clock::now());

    // Moves a screen that advances by itself on when its time has come; true when
    // the screen changed.
    bool tick(Clock::time_point now = Clock::now());

    // When the current screen will move on by itself, if it does.
    std::optional<Clock::time_point> advance_deadline() const { return deadline_; }

    void set_listener(Listener listener) { listener_ = std::move(listener); }

    // Reports something a front-end did (a screenshot, a fault) in the event log.
    void note(const std::string& event, Json fields, Clock::time_point now = Clock::now());

  private:
    void enter(const std::string& target, const std::string& via, Clock::time_point now);
    bool animating() const;
    bool spinning() const;
    long animation_step(Clock::time_point now) const;
    // When the current screen moves on by itself, counted from `now`.
    void set_deadline(Clock::time_point now);
    void raise(const std::string& counter);
    void roll_rooms();
    void roll_offers();
    Json take_offer(const Control& card);
    Json offer_json(std::size_t index) const;
    Json event(const std::string& kind, Clock::time_point now) const;
    void publish(const Json& e) const;
    unsigned draw(unsigned n) { return static_cast<unsigned>(rng_() % n); }
    unsigned season_draw(unsigned n) { return static_cast<unsigned>(season_rng_() % n); }

    Options options_;
    std::mt19937 rng_;
    // The season offers draw from their own sequence, so that the run's rooms do
    // not depend on how many season attempts were made, nor the offers on the rooms.
    std::mt19937 season_rng_;
    Clock::time_point started_;
    FlowView view_;
    Scene scene_;
    Counters counters_;
    std::optional<Clock::time_point> deadline_;
    std::optional<Clock::time_point> busy_until_;
    std::string frame_key_;
    cv::Mat frame_;
    std::vector<cv::Rect> frame_ink_;  // per element of the drawn scene: the box of its drawn text
    bool frozen_ = false;              // hung on options_.freeze_at
    bool froze_once_ = false;          // the freeze happens once per game
    bool stopped_ = false;             // force-stopped, not launched again yet
    Clock::time_point entered_;        // when the current screen was entered
    cv::Mat animated_;                 // the last animation step's picture
    Listener listener_;
};

}  // namespace kestrow::gamesim
