#pragma once

#include <QObject>
#include <QTimer>

#include "tools/gamesim/event_log.h"
#include "tools/gamesim/game.h"

// Owns the game for the Qt front-ends: moves timed screens on, writes the event
// log and tells the front-ends when the screen changed. Lives on the GUI thread,
// like both front-ends.
namespace kestrow::gamesim {

class GameHost : public QObject {
    Q_OBJECT
  public:
    GameHost(Game::Options options, EventLog* log, QObject* parent = nullptr);

    Game& game() { return game_; }

    // A tap in scene pixels, from either front-end.
    Game::TapOutcome tap(cv::Point scene_point);

    // Moves a timed screen on if its time has come (also done every 100 ms).
    void tick();

    // The app's restart on its device ("am force-stop", then a launch).
    void force_stop(const std::string& package);
    void launch(const std::string& package);

  signals:
    void sceneChanged();

  private:
    Game game_;
    EventLog* log_;
    QTimer timer_;
};

}  // namespace kestrow::gamesim
