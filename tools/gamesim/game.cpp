#include "tools/gamesim/game.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "tools/gamesim/scene_renderer.h"

namespace kestrow::gamesim {

namespace {

// A step lasts 125 ms. Within one step the picture and its key stay the same, so a cached picture
// can be reused.
constexpr double kAnimationStepsPerSecond = 8.0;

// A battle in progress: glowing orbs circling over the enemies and the hero, in a new
// place at every step. They keep clear of the HUD, so the battle is still recognised.
void draw_battle_effects(cv::Mat& picture, long step) {
    struct Orb {
        cv::Point centre;
        cv::Size radius;
        double speed;  // radians per step
        double phase;
        int size;
        cv::Scalar bgr;
    };
    static const Orb kOrbs[] = {
        {{1280, 470}, {300, 120}, 0.35, 0.0, 46, {60, 200, 255}},
        {{1420, 430}, {220, 150}, -0.5, 1.7, 38, {255, 120, 60}},
        {{1140, 520}, {160, 100}, 0.8, 3.1, 30, {90, 255, 140}},
        {{350, 500}, {120, 140}, 0.6, 0.9, 34, {240, 240, 255}},
    };
    // An orb's place depends on the step alone, so equal steps give equal pictures, as
    // picture_key() needs. At step 0 the first orb has angle 0 and stands at (1280 + 300, 470).
    for (const Orb& orb : kOrbs) {
        const double angle = orb.phase + orb.speed * static_cast<double>(step);
        const cv::Point at(orb.centre.x + static_cast<int>(std::lround(orb.radius.width * std::cos(angle))),
                           orb.centre.y + static_cast<int>(std::lround(orb.radius.height * std::sin(angle))));
        // The wider disc at half brightness comes first, and the bright core covers its middle.
        cv::circle(picture, at, orb.size + 14, orb.bgr * 0.5, cv::FILLED, cv::LINE_AA);
        cv::circle(picture, at, orb.size, orb.bgr, cv::FILLED, cv::LINE_AA);
    }
}

// The busy spinner of a hung screen: two arcs turning around a point below the
// controls, 45 degrees per animation step.
void draw_spinner(cv::Mat& picture, long step) {
    const cv::Point centre(960, 880);
    const double angle = 45.0 * static_cast<double>(step % 8);
    for (double offset : {0.0, 180.0})
        cv::ellipse(picture, centre, cv::Size(70, 70), angle + offset, 0.0, 120.0, cv::Scalar(230, 230, 230),
                    22, cv::LINE_AA);
}

}  // namespace

Json Counters::to_json() const {
    return Json{{"runs", runs},         {"battles", battles}, {"events", events},     {"strays", strays},
                {"absorbed", absorbed}, {"taps", taps},       {"attempts", attempts}, {"found", found}};
}

// Rooms and offers draw from separate generators, so a change in how offers are drawn leaves the
// rooms of a seed alone. Both are rolled before build_scene(), which reads them from view_.
Game::Game(Options options, Clock::time_point now)
    : options_(std::move(options)),
      rng_(options_.seed),
      season_rng_(options_.seed ^ 0x5ea50bu),
      started_(now) {
    view_.floors = std::max(1, options_.floors);
    roll_rooms();
    // Each seed keeps the runs it has always played: the four numbers that the
    // first offers once took from the run's sequence are still skipped.
    rng_.discard(4);
    roll_offers();
    // An unknown start scene falls back to the main menu.
    if (!is_scene(options_.start)) options_.start = "main_menu";
    scene_ = build_scene(options_.start, view_);
    entered_ = now;
    if (scene_.id == options_.freeze_at) frozen_ = froze_once_ = true;
    set_deadline(now);
}

const cv::Mat& Game::frame(Clock::time_point now) {
    if (stopped_) {
        animated_ = cv::Mat::zeros(kSceneHeight, kSceneWidth, CV_8UC3);
        return animated_;
    }
    const std::string key = scene_.render_key();
    if (key != frame_key_) {
        frame_ = render_scene(scene_, &frame_ink_);
        frame_key_ = key;
    }
    if (spinning()) {
        animated_ = frame_.clone();
        draw_spinner(animated_, animation_step(now));
        return animated_;
    }
    if (!animating()) return frame_;
    animated_ = frame_.clone();
    draw_battle_effects(animated_, animation_step(now));
    return animated_;
}

std::string Game::picture_key(Clock::time_point now) const {
    if (stopped_) return "home";
    if (!animating() && !spinning()) return scene_.render_key();
    return scene_.render_key() + "#" + std::to_string(animation_step(now));
}

bool Game::animating() const {
    return options_.animated_battle_seconds > 0 && scene_.look == "combat" && !frozen_;
}

bool Game::spinning() const {
    return frozen_ && options_.freeze_spinner;
}

long Game::animation_step(Clock::time_point now) const {
    // Counted from the moment the scene was entered: 1.3 seconds give 10.4, cut to step 10.
    return static_cast<long>(std::chrono::duration<double>(now - entered_).count() *
                             kAnimationStepsPerSecond);
}

void Game::force_stop(const std::string& package, Clock::time_point now) {
    const bool ours = package == kPackageName;
    // Stopping also lifts a freeze and drops both timers, so nothing advances while the game is
    // down. scene_ is kept, and launch() reports it as the scene it came from. A foreign package
    // is just logged.
    if (ours) {
        stopped_ = true;
        frozen_ = false;
        deadline_.reset();
        busy_until_.reset();
    }
    Json e = event("force_stop", now);
    e["package"] = package;
    e["known"] = ours;
    publish(e);
}

void Game::launch(const std::string& package, Clock::time_point now) {
    const bool ours = package == kPackageName;
    // Built before enter(), so "screen" names the scene before the launch.
    Json e = event("launch", now);
    e["package"] = package;
    e["known"] = ours;
    e["transition"] = nullptr;
    // Launching a game that is already running changes nothing and is logged with a null
    // transition.
    if (ours && stopped_) {
        stopped_ = false;
        const std::string from = scene_.id;
        enter("main_menu", "launch", now);
        e["transition"] = {{"from", from}, {"to", scene_.id}};
    }
    e["counters"] = counters_.to_json();
    publish(e);
}

Game::TapOutcome Game::tap(cv::Point p, Clock::time_point now) {
    TapOutcome out;
    out.from = scene_.id;
    ++counters_.taps;
    const Control* hit = nullptr;
    // Where controls overlap, the first in the list gets the tap.
    for (const auto& c : scene_.controls)
        if (c.rect.contains(p)) {
            hit = &c;
            break;
        }
    Json e = event("tap", now);
    e["tap"] = {p.x, p.y};
    // The order of the checks decides how a tap is counted. A frozen or stopped game adds to taps
    // alone, a tap during a transition counts as absorbed even if it missed every control, and
    // only after that can a miss be a stray.
    if (frozen_ || stopped_) {
        out.to = out.from;
        e["hit"] = false;
        e[stopped_ ? "stopped" : "frozen"] = true;
        e["control"] = nullptr;
        e["transition"] = nullptr;
    } else if (busy_until_ && now < *busy_until_) {
        ++counters_.absorbed;
        out.to = out.from;
        e["hit"] = false;
        e["absorbed"] = true;
        e["control"] = nullptr;
        e["transition"] = nullptr;
    } else if (!hit) {
        ++counters_.strays;
        out.to = out.from;
        e["hit"] = false;
        e["control"] = nullptr;
        e["transition"] = nullptr;
    } else {
        out.hit = true;
        out.control = hit->name;
        const Control control = *hit;  // enter() replaces the scene that holds it
        // Counted before enter(), because roll_offers() reads the attempts while the next scene is
        // being prepared.
        raise(control.counter);
        Json taken_offer;
        if (control.target.empty()) {
            out.to = out.from;
        } else {
            // rfind with position 0 tests for a prefix. The offer has to be taken before enter(),
            // which replaces the scene and builds the next one from view_, including the claimed
            // buff.
            if (out.from == "season_offer" && control.name.rfind("buff_", 0) == 0)
                taken_offer = take_offer(control);
            enter(control.target, out.from, now);
            out.to = scene_.id;
        }
        e["hit"] = true;
        e["control"] = control.name;
        // Null stands for a control without a target. One that leads back to its own scene still
        // reports a transition with equal ends.
        e["transition"] = out.to == out.from && control.target.empty()
                              ? Json(nullptr)
                              : Json{{"from", out.from}, {"to", out.to}};
        // The cards are logged on arrival, so a test knows what is on offer before it taps.
        if (out.to == "season_offer" && out.from != out.to) {
            Json offers = Json::array();
            for (std::size_t i = 0; i < view_.offers.size(); ++i)
                offers.push_back(offer_json(i));
            e["offers"] = offers;
        }
        if (!taken_offer.is_null()) e["offer"] = taken_offer;
    }
    e["counters"] = counters_.to_json();
    publish(e);
    return out;
}

bool Game::tick(Clock::time_point now) {
    // A call makes at most one automatic change. The next deadline counts from this call and not
    // from the missed one, so a late tick doesn't rush through several scenes.
    if (frozen_ || stopped_ || !deadline_ || now < *deadline_) return false;
    const std::string from = scene_.id;
    raise(scene_.auto_counter);
    enter(scene_.auto_target, from, now);
    Json e = event("auto", now);
    e["transition"] = {{"from", from}, {"to", scene_.id}};
    e["counters"] = counters_.to_json();
    publish(e);
    return true;
}

void Game::note(const std::string& kind, Json fields, Clock::time_point now) {
    Json e = event(kind, now);
    // A field named like one of the standard ones, such as "time", replaces it.
    for (auto& [k, v] : fields.items())
        e[k] = v;
    publish(e);
}

void Game::enter(const std::string& target, const std::string& via, Clock::time_point now) {
    // The copy matters: tick() passes a string that lives inside scene_, which is replaced below.
    std::string id = target;
    // With three floors, leaving floor 2 leads to room_select on floor 3, and leaving floor 3
    // leads to game_settled.
    if (id == "@next_floor") {
        ++view_.floor;
        id = view_.floor > view_.floors ? "game_settled" : "room_select";
    }
    if (id == "buff_select") view_.floor = 1;
    // Comes after the floor has been updated, since the kinds of rooms depend on whether it is
    // even.
    if (id == "room_select") roll_rooms();
    // Coming from anywhere but the lobby keeps the offers as they were.
    if (id == "season_offer" && via == "season_lobby") roll_offers();
    scene_ = build_scene(id, view_);
    entered_ = now;
    // The freeze strikes once per game, so after a restart the same scene runs normally. It has to
    // be set before set_deadline(), which asks animating() and so depends on frozen_.
    if (!froze_once_ && scene_.id == options_.freeze_at) frozen_ = froze_once_ = true;
    busy_until_.reset();
    if (options_.transition_seconds > 0)
        busy_until_ = now + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(options_.transition_seconds));
    set_deadline(now);
}

void Game::set_deadline(Clock::time_point now) {
    deadline_.reset();
    // A scene without an automatic target waits for a tap for as long as it takes.
    if (scene_.auto_target.empty()) return;
    const double seconds = animating() ? options_.animated_battle_seconds : options_.advance_seconds;
    deadline_ = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Other names change nothing. Taps, strays and absorbed taps are counted in tap() itself.
void Game::raise(const std::string& counter) {
    if (counter == "runs") ++counters_.runs;
    if (counter == "battles") ++counters_.battles;
    if (counter == "events") ++counters_.events;
    if (counter == "attempts") ++counters_.attempts;
    if (counter == "found") ++counters_.found;
}

// Odd floors mix all four kinds, so the room priority decides; even floors offer
// only fights.
void Game::roll_rooms() {
    std::vector<std::string> kinds = view_.floor % 2 == 0
                                         ? std::vector<std::string>{"battle", "elite"}
                                         : std::vector<std::string>{"battle", "elite", "event", "rest"};
    std::vector<int> slot_order = {0, 1, 2, 3};
    // A Fisher-Yates shuffle. The number and order of draws are part of what a seed means, so an
    // added or moved draw changes the runs of existing seeds.
    for (std::size_t i = kinds.size(); i > 1; --i)
        std::swap(kinds[i - 1], kinds[draw(static_cast<unsigned>(i))]);
    for (std::size_t i = slot_order.size(); i > 1; --i)
        std::swap(slot_order[i - 1], slot_order[draw(static_cast<unsigned>(i))]);
    // Odd floors get two or three rooms. Even floors have just two kinds and get both, yet the
    // draw is still made.
    const std::size_t count = std::min(kinds.size(), std::size_t{2} + draw(2));
    view_.rooms.clear();
    for (std::size_t i = 0; i < count; ++i)
        view_.rooms.push_back({slot_order[i], kinds[i]});
    // Shuffling gave the rooms distinct slots in random order; this puts them back in slot order.
    std::sort(view_.rooms.begin(), view_.rooms.end(),
              [](const RoomSlot& a, const RoomSlot& b) { return a.slot < b.slot; });
}

// The target buff shows on some attempts only: one chance in three, never on the
// first attempt and at the latest on every fourth. Each card gets its own font
// and size, and its script as the options say.
void Game::roll_offers() {
    std::vector<std::string> decoys = decoy_buffs();
    for (std::size_t i = decoys.size(); i > 1; --i)
        std::swap(decoys[i - 1], decoys[season_draw(static_cast<unsigned>(i))]);
    // Needs at least three decoys.
    view_.offers.assign(decoys.begin(), decoys.begin() + 3);
    const int attempt = counters_.attempts;
    // On attempts 0 and 1 the condition ends early and no number is drawn. Attempts 4, 8 and so on
    // show the target whatever the draw says.
    const bool target = attempt >= 2 && (season_draw(3) == 0 || attempt % 4 == 0);
    if (target) view_.offers[season_draw(3)] = kTargetBuff;
    view_.offer_looks.clear();
    for (auto& offer : view_.offers) {
        // The coin is tossed in Mixed mode only. The target is already in place here, so it can
        // turn traditional like the decoys.
        const bool traditional = options_.buff_script == BuffScript::Traditional ||
                                 (options_.buff_script == BuffScript::Mixed && season_draw(2) == 0);
        if (traditional) offer = traditional_form(offer);
        // The looks depend on the script, so it has to be settled first.
        const auto& looks = offer_looks(traditional);
        view_.offer_looks.push_back(looks[season_draw(static_cast<unsigned>(looks.size()))]);
    }
}

Json Game::take_offer(const Control& card) {
    // The number follows the five characters of "buff_", so "buff_2" is offer 2. stoul throws if
    // no number follows.
    const auto index = static_cast<std::size_t>(std::stoul(card.name.substr(5)));
    // tap() leaves "offer" out of its event when it gets null.
    if (index >= view_.offers.size()) return nullptr;
    view_.claimed = view_.offers[index];
    Json offer = offer_json(index);
    // Where its text was drawn in the last picture of this screen, for tests that
    // check that a tap landed on the text itself.
    if (frame_key_ != scene_.render_key()) return offer;
    // Ink rectangles share their index with the scene's elements. The card's element is recognised
    // by having the same rectangle as the tapped control.
    for (std::size_t k = 0; k < scene_.elements.size() && k < frame_ink_.size(); ++k) {
        const Element& e = scene_.elements[k];
        if (e.kind != Element::Kind::Card || e.rect != card.rect || frame_ink_[k].empty()) continue;
        const cv::Rect ink = frame_ink_[k];
        offer["ink"] = {ink.x, ink.y, ink.width, ink.height};
    }
    return offer;
}

Json Game::offer_json(std::size_t index) const {
    Json offer{{"text", view_.offers[index]}};
    if (index < view_.offer_looks.size()) {
        offer["font"] = view_.offer_looks[index].font;
        offer["px"] = view_.offer_looks[index].font_px;
    }
    return offer;
}

Json Game::event(const std::string& kind, Clock::time_point now) const {
    const double seconds = std::chrono::duration<double>(now - started_).count();
    Json e;
    // Seconds since the start, rounded to milliseconds: 1.23456 becomes 1.235.
    e["time"] = std::round(seconds * 1000.0) / 1000.0;
    e["event"] = kind;
    // The scene at the time of this call. Events built before enter() therefore name the old
    // scene, while the "auto" event in tick() names the new one.
    e["screen"] = scene_.id;
    return e;
}

void Game::publish(const Json& e) const {
    // Without a listener the event is dropped.
    if (listener_) listener_(e);
}

}  // namespace kestrow::gamesim
