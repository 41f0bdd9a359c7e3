#pragma once

#include <QImage>
#include <QWidget>

#include "tools/gamesim/game_host.h"

// The simulated game as a desktop window: the current scene scaled to the
// window, clicks mapped back to scene pixels.
namespace kestrow::gamesim {

inline constexpr const char* kWindowTitle = "Chaos Zero Nightmare — simulator";

class SimWindow : public QWidget {
    Q_OBJECT
  public:
    explicit SimWindow(GameHost& host, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void refresh();

    GameHost& host_;
    QImage picture_;
};

}  // namespace kestrow::gamesim
