#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QTimer;

namespace kestrow::gui {

// A transient notice over a window: an icon, a bold title and a text, closed by its
// own button or after its duration.
class InfoBar : public QFrame {
    Q_OBJECT

  public:
    enum class Kind { Warning, Success };
    enum class Position { Top, BottomRight };

    // Shows a bar over `parent` (its top level window is used) and returns it; the bar
    // deletes itself when it closes.
    static InfoBar* warning(QWidget* parent, const QString& title, const QString& text, int duration_ms,
                            Position position = Position::Top);
    static InfoBar* success(QWidget* parent, const QString& title, const QString& text, int duration_ms,
                            Position position = Position::BottomRight);

    Kind kind() const { return kind_; }
    Position position() const { return position_; }
    int duration() const { return duration_; }
    QString title() const;
    QString text() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    InfoBar(QWidget* host, Kind kind, const QString& title, const QString& text, int duration_ms,
            Position position);
    void place();

    Kind kind_;
    Position position_;
    int duration_;
    QLabel* title_;
    QLabel* text_;
};

}  // namespace kestrow::gui
