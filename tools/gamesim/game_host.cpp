/*
 * Passes taps, clock ticks and restarts on to the game and emits sceneChanged afterwards: for taps
 * and ticks only on a hit or a changed screen, for restarts unconditionally.
 */
#include "tools/gamesim/game_host.h"

namespace kestrow::gamesim {

GameHost::GameHost(Game::Options options, EventLog* log, QObject* parent)
    : QObject(parent), game_(std::move(options)), log_(log) {
    // Set before the first note, so that the start record reaches the log too.
    game_.set_listener([this](const Json& e) {
        if (log_) log_->write(e);
    });
    game_.note("start", Json{{"seed", game_.options().seed},
                             {"floors", game_.options().floors},
                             {"advance_seconds", game_.options().advance_seconds},
                             {"counters", game_.counters().to_json()}});
    connect(&timer_, &QTimer::timeout, this, &GameHost::tick);
    timer_.start(100);
}

Game::TapOutcome GameHost::tap(cv::Point scene_point) {
    // A screen whose time is up moves on first; otherwise the tap could meet a screen up to 100 ms
    // overdue.
    tick();
    auto outcome = game_.tap(scene_point);
    if (outcome.to != outcome.from || outcome.hit) emit sceneChanged();
    return outcome;
}

void GameHost::tick() {
    if (game_.tick()) emit sceneChanged();
}

void GameHost::force_stop(const std::string& package) {
    game_.force_stop(package);
    emit sceneChanged();
}

void GameHost::launch(const std::string& package) {
    game_.launch(package);
    emit sceneChanged();
}

}  // namespace kestrow::gamesim
