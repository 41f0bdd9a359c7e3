/*
 * Plays the simulated game by tapping the centres of named controls and checks the screens,
 * counters and logged events that follow. Time is passed in by the tests rather than waited for,
 * so an hour costs nothing and deadlines can be hit to the millisecond. options and at build the
 * settings, with at choosing the starting screen, and a Recorder collects the events of a game it
 * is attached to. Later tests cover the random offers, which depend on the seed, and a game that
 * hangs.
 */
#include <gtest/gtest.h>

#include "tools/gamesim/game.h"

namespace kestrow::gamesim {
namespace {

using namespace std::chrono_literals;

// Looks at the controls of the current screen, so it has to be called again after a tap that
// changes the screen. An unknown name records a failure and returns (-1, -1), because ASSERT can't
// be used in a function that returns a value.
cv::Point centre_of(const Game& g, const std::string& control) {
    for (const auto& c : g.scene().controls)
        if (c.name == control) return {c.rect.x + c.rect.width / 2, c.rect.y + c.rect.height / 2};
    ADD_FAILURE() << "no control " << control << " on " << g.screen();
    return {-1, -1};
}

struct Recorder {
    std::vector<Json> events;
    Game::Listener listener() {
        // The callback keeps a pointer to this Recorder, which must stay where it is for as long
        // as the game may send events.
        return [this](const Json& e) { events.push_back(e); };
    }
};

Game::Options options(std::uint32_t seed = 1) {
    Game::Options o;
    o.seed = seed;
    o.floors = 3;
    // The delay in game time after which screens such as the auto-battle move on by themselves.
    o.advance_seconds = 2.0;
    return o;
}

Game::Options at(const std::string& start, std::uint32_t seed = 1) {
    Game::Options o = options(seed);
    o.start = start;
    return o;
}

// Plays a room of the current floor: the first room in slot order.
void play_floor(Game& g, Game::Clock::time_point& now) {
    ASSERT_EQ(g.screen(), "room_select");
    // Copied, because the tap below leaves the screen and the room list may change with it.
    const std::string kind = g.view().rooms.front().kind;
    g.tap(centre_of(g, "room_" + kind), now);
    // An elite fight opens in manual mode and would not end by itself; the switch turns it into
    // the timed battle that the next block expects.
    if (kind == "elite") {
        EXPECT_EQ(g.screen(), "combat_manual");
        g.tap({1688, 56}, now);  // auto-battle on
    }
    if (kind == "battle" || kind == "elite") {
        ASSERT_EQ(g.screen(), "combat");
        EXPECT_FALSE(g.tick(now + 1s));
        EXPECT_TRUE(g.tick(now + 2s));
        // Moves the caller's clock as well, so later taps and the next floor don't go back in
        // time. Other rooms take no time.
        now += 2s;
        ASSERT_EQ(g.screen(), "combat_victory");
        g.tap(centre_of(g, "banner"), now);
        // The card is looked up after the banner tap, on the screen that tap opened.
        g.tap(centre_of(g, "card_0"), now);
    } else if (kind == "event") {
        g.tap({1350, 700}, now);
        ASSERT_EQ(g.screen(), "event_result");
        g.tap(centre_of(g, "continue"), now);
    } else {
        g.tap(centre_of(g, "heal"), now);
    }
}

TEST(GameFlow, AWholeRunComesBackToTheMainMenu) {
    auto now = Game::Clock::time_point{};
    Game g(options(), now);
    // Pairs of the screen expected and the control tapped on it. The option takes two taps: the
    // first arms it, the second accepts it.
    const std::vector<std::pair<std::string, std::string>> opening = {
        {"main_menu", "zero_system"},    {"zero_system_entry", "start"}, {"codex_select", "codex_0"},
        {"team_enter", "depart"},        {"buff_select", "buff_0"},      {"buff_option", "option"},
        {"buff_option_armed", "option"}, {"map_screen", "node"},
    };
    for (const auto& [screen, control] : opening) {
        ASSERT_EQ(g.screen(), screen);
        EXPECT_TRUE(g.tap(centre_of(g, control), now).hit);
    }
    for (int floor = 1; floor <= 3; ++floor)
        play_floor(g, now);
    // codex_final appears twice, because putting in the material stays on that screen and the
    // confirm leaves it.
    const std::vector<std::pair<std::string, std::string>> ending = {
        {"game_settled", "ok"},     {"node_settlement", "settle"}, {"settlement_confirm", "claim"},
        {"codex_synth", "synth"},   {"codex_pick", "put"},         {"codex_final", "material"},
        {"codex_final", "confirm"},
    };
    for (const auto& [screen, control] : ending) {
        ASSERT_EQ(g.screen(), screen);
        EXPECT_TRUE(g.tap(centre_of(g, control), now).hit);
    }
    ASSERT_EQ(g.screen(), "settle_done");
    // The closing screen needs no tap and goes back to the menu after the two-second delay.
    EXPECT_TRUE(g.tick(now + 2s));
    EXPECT_EQ(g.screen(), "main_menu");
    EXPECT_EQ(g.counters().runs, 1);
    // Covers the taps at fixed points in play_floor too: had one of them missed its control, it
    // would be counted here.
    EXPECT_EQ(g.counters().strays, 0);
}

TEST(GameFlow, ATapOutsideEveryControlIsAStrayAndChangesNothing) {
    Game g(options());
    Recorder rec;
    g.set_listener(rec.listener());
    const auto out = g.tap({5, 5});
    EXPECT_FALSE(out.hit);
    EXPECT_EQ(out.to, "main_menu");
    EXPECT_EQ(g.counters().strays, 1);
    EXPECT_EQ(g.counters().taps, 1);
    ASSERT_EQ(rec.events.size(), 1u);
    const Json& e = rec.events[0];
    EXPECT_EQ(e["event"], "tap");
    EXPECT_EQ(e["screen"], "main_menu");
    EXPECT_EQ(e["tap"], Json::array({5, 5}));
    EXPECT_EQ(e["hit"], false);
    // A stray is still logged, with the screen it fell on, but its transition is null rather than
    // one from the menu to itself.
    EXPECT_TRUE(e["transition"].is_null());
    EXPECT_EQ(e["counters"]["strays"], 1);
}

TEST(GameFlow, AHitLogsItsTransitionAndCounter) {
    Game g(at("codex_select"), Game::Clock::time_point{});
    Recorder rec;
    g.set_listener(rec.listener());
    // The game starts at the clock's zero, so this tap is logged at 1.5 seconds, a value a double
    // holds exactly.
    g.tap(centre_of(g, "codex_1"), Game::Clock::time_point{} + 1500ms);
    ASSERT_EQ(rec.events.size(), 1u);
    const Json& e = rec.events[0];
    EXPECT_EQ(e["time"], 1.5);
    EXPECT_EQ(e["hit"], true);
    EXPECT_EQ(e["control"], "codex_1");
    EXPECT_EQ(e["transition"], (Json{{"from", "codex_select"}, {"to", "team_enter"}}));
    // The run is counted as soon as the codex is chosen, not when the game comes back to the menu.
    EXPECT_EQ(e["counters"]["runs"], 1);
}

TEST(GameFlow, TapsDuringAScreenChangeAreAbsorbed) {
    auto opts = at("codex_select");
    opts.transition_seconds = 1.0;
    const Game::Clock::time_point t0{};
    Game g(opts, t0);
    Recorder rec;
    g.set_listener(rec.listener());
    ASSERT_TRUE(g.tap(centre_of(g, "codex_1"), t0).hit);
    // The name changes at once with the tap; the second of transition just holds back the taps
    // that follow.
    ASSERT_EQ(g.screen(), "team_enter");
    // A second tap 0.2 s later lands while the new screen is still coming in.
    const auto busy = g.tap({5, 5}, t0 + 200ms);
    EXPECT_FALSE(busy.hit);
    EXPECT_EQ(g.counters().strays, 0);
    EXPECT_EQ(g.counters().absorbed, 1);
    EXPECT_EQ(rec.events.back()["absorbed"], true);
    // Once it has settled, a tap outside every control is a stray again.
    g.tap({5, 5}, t0 + 1001ms);
    EXPECT_EQ(g.counters().strays, 1);
    EXPECT_EQ(g.counters().absorbed, 1);
}

TEST(GameFlow, AControlWithoutTargetIsAHitThatStays) {
    Game g(at("codex_final"), Game::Clock::time_point{});
    const auto out = g.tap(centre_of(g, "material"));
    EXPECT_TRUE(out.hit);
    EXPECT_EQ(out.to, "codex_final");
    EXPECT_EQ(g.counters().strays, 0);
}

TEST(GameFlow, OnlyTheAutoBattleMovesOnByItself) {
    auto t0 = Game::Clock::time_point{};
    Game manual(at("combat_manual"), t0);
    // No deadline at all, as opposed to one far away, so even an hour later tick has nothing to
    // do.
    EXPECT_FALSE(manual.advance_deadline().has_value());
    EXPECT_FALSE(manual.tick(t0 + 1h));
    Game automatic(at("combat"), t0);
    Recorder rec;
    automatic.set_listener(rec.listener());
    // The deadline is inclusive: 1999 ms is too early and exactly 2 s is enough. A tick that
    // changes nothing logs nothing, which leaves a single event below.
    EXPECT_FALSE(automatic.tick(t0 + 1999ms));
    EXPECT_TRUE(automatic.tick(t0 + 2s));
    EXPECT_EQ(automatic.screen(), "combat_victory");
    EXPECT_EQ(automatic.counters().battles, 1);
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0]["event"], "auto");
    EXPECT_EQ(rec.events[0]["transition"]["to"], "combat_victory");
    EXPECT_FALSE(automatic.tick(t0 + 1h));  // the victory screen waits for a tap
}

TEST(GameFlow, EvenFloorsOfferOnlyFights) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        Game g(at("rest", seed), Game::Clock::time_point{});
        g.tap(centre_of(g, "heal"));  // floor 1 -> 2
        ASSERT_EQ(g.view().floor, 2);
        // Without this an empty room list would pass the loop below unchecked.
        ASSERT_GE(g.view().rooms.size(), 1u);
        for (const auto& r : g.view().rooms)
            EXPECT_TRUE(r.kind == "battle" || r.kind == "elite") << r.kind;
    }
}

// Opens the offers `attempts` times from the lobby and returns what was shown each time. The
// offers are copied before esc and leave bring the game back to the lobby for the next round.
std::vector<std::vector<std::string>> season_offers(std::uint32_t seed, int attempts) {
    Game g(at("season_lobby", seed), Game::Clock::time_point{});
    std::vector<std::vector<std::string>> seen;
    for (int i = 0; i < attempts; ++i) {
        g.tap(centre_of(g, "M"));
        seen.push_back(g.view().offers);
        g.tap(centre_of(g, "esc"));
        g.tap(centre_of(g, "leave"));
    }
    EXPECT_EQ(g.counters().attempts, attempts);
    return seen;
}

TEST(GameFlow, TheSeasonTargetShowsOnSomeAttemptsOnly) {
    for (std::uint32_t seed = 1; seed <= 10; ++seed) {
        const auto offers = season_offers(seed, 8);
        int with_target = 0;
        for (std::size_t i = 0; i < offers.size(); ++i) {
            // The target has to be there exactly once; a doubled one counts as not shown.
            const bool target = std::count(offers[i].begin(), offers[i].end(), kTargetBuff) == 1;
            if (i == 0) EXPECT_FALSE(target) << "seed " << seed;
            // i counts from 0, so this is the fourth attempt, i = 3. It shows the target for the
            // ten seeds tried, and the first attempt does not.
            if (i + 1 == 4) EXPECT_TRUE(target) << "seed " << seed;
            with_target += target;
        }
        EXPECT_LT(with_target, 8) << "seed " << seed;
    }
}

TEST(GameFlow, TakingTheTargetCountsItAndShowsIt) {
    Game g(at("season_lobby"), Game::Clock::time_point{});
    // Four rounds are enough because the fourth attempt shows the target. Rounds without it go
    // back to the lobby first, as the next one starts there.
    for (int i = 0; i < 4; ++i) {
        g.tap(centre_of(g, "M"));
        const auto& offers = g.view().offers;
        const auto it = std::find(offers.begin(), offers.end(), kTargetBuff);
        if (it == offers.end()) {
            g.tap(centre_of(g, "esc"));
            g.tap(centre_of(g, "leave"));
            continue;
        }
        // The controls are numbered like the offers, so a target at index 2 is taken with buff_2.
        g.tap(centre_of(g, "buff_" + std::to_string(it - offers.begin())));
        EXPECT_EQ(g.screen(), "season_claimed");
        EXPECT_EQ(g.view().claimed, kTargetBuff);
        EXPECT_EQ(g.counters().found, 1);
        return;
    }
    FAIL() << "no target within four attempts";
}

TEST(GameFlow, TheSameSeedReplaysTheSameGame) {
    EXPECT_EQ(season_offers(7, 6), season_offers(7, 6));
    bool differs = false;
    // One other seed could happen to give the same offers, so up to four are tried and a single
    // difference is enough.
    for (std::uint32_t seed = 8; seed < 12 && !differs; ++seed)
        differs = season_offers(7, 6) != season_offers(seed, 6);
    EXPECT_TRUE(differs);
    Game a(options(3)), b(options(3));
    for (Game* g : {&a, &b}) {
        for (int i = 0; i < 3; ++i) {
            g->tap({0, 0});
        }
    }
    EXPECT_EQ(a.view().rooms.size(), b.view().rooms.size());
    for (std::size_t i = 0; i < a.view().rooms.size(); ++i) {
        EXPECT_EQ(a.view().rooms[i].kind, b.view().rooms[i].kind);
        EXPECT_EQ(a.view().rooms[i].slot, b.view().rooms[i].slot);
    }
}

// ---- a hung game, its restart, an animated battle ----

TEST(GameHang, TheFreezeScreenHoldsUntilTheAppIsRestartedOnce) {
    auto opts = at("codex_select");
    opts.freeze_at = "team_enter";
    const Game::Clock::time_point t0{};
    Game g(opts, t0);
    Recorder rec;
    g.set_listener(rec.listener());
    ASSERT_TRUE(g.tap(centre_of(g, "codex_1"), t0).hit);
    ASSERT_EQ(g.screen(), "team_enter");
    EXPECT_TRUE(g.frozen());
    // The key stands for the picture shown at a given time; the same key an hour later means that
    // nothing on the screen has moved.
    const std::string key = g.picture_key(t0);
    // The control exists and the tap lands on it, yet a frozen game reports no hit and stays where
    // it is.
    const auto tap = g.tap(centre_of(g, "depart"), t0 + 1s);
    EXPECT_FALSE(tap.hit);
    EXPECT_EQ(tap.to, "team_enter");
    EXPECT_EQ(rec.events.back()["frozen"], true);
    EXPECT_EQ(g.picture_key(t0 + 1h), key);

    g.force_stop("com.other.app", t0 + 2s);  // not this app: nothing happens
    EXPECT_TRUE(g.frozen());
    g.force_stop(kPackageName, t0 + 3s);
    EXPECT_EQ(rec.events.back()["event"], "force_stop");
    EXPECT_EQ(rec.events.back()["known"], true);
    // Between the stop and the launch the picture is the home screen and not one of the game's.
    EXPECT_EQ(g.picture_key(t0 + 3s), "home");
    g.launch(kPackageName, t0 + 4s);
    EXPECT_EQ(g.screen(), "main_menu");
    EXPECT_EQ(rec.events.back()["event"], "launch");
    // The game remembers where it was stopped, so the transition starts from team_enter and not
    // from the home screen.
    EXPECT_EQ(rec.events.back()["transition"], (Json{{"from", "team_enter"}, {"to", "main_menu"}}));
    EXPECT_FALSE(g.frozen());

    // The next visit of the screen plays on.
    ASSERT_TRUE(g.tap(centre_of(g, "zero_system"), t0 + 5s).hit);
    EXPECT_FALSE(g.frozen());
}

TEST(GameHang, AFrozenBattleDoesNotEndByItself) {
    auto opts = at("combat");
    opts.freeze_at = "combat";
    const auto t0 = Game::Clock::time_point{};
    Game g(opts, t0);
    // An unfrozen battle with these options would have ended after two seconds.
    EXPECT_FALSE(g.tick(t0 + 1h));
    EXPECT_EQ(g.screen(), "combat");
}

TEST(GameHang, AnAnimatedBattleChangesItsPictureNotItsScreen) {
    auto opts = at("combat");
    // Also sets how long the battle lasts: it ends at 60 s, not at the 2 s from options.
    opts.animated_battle_seconds = 60.0;
    const auto t0 = Game::Clock::time_point{};
    Game g(opts, t0);
    EXPECT_NE(g.picture_key(t0), g.picture_key(t0 + 1s));
    EXPECT_FALSE(g.tick(t0 + 59s));
    EXPECT_EQ(g.screen(), "combat");
    EXPECT_TRUE(g.tick(t0 + 60s));
    EXPECT_EQ(g.screen(), "combat_victory");
    Game still(at("combat"), t0);
    // Without the animation the picture stays the same during the battle, so the change above
    // comes from the setting.
    EXPECT_EQ(still.picture_key(t0), still.picture_key(t0 + 1s));
}

}  // namespace
}  // namespace kestrow::gamesim
