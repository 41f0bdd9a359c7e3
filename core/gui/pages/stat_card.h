#pragma once

#include <QFrame>
#include <QString>

class QLabel;

namespace kestrow::gui {

// A counter on the Run page: a small title above a large value.
class StatCard : public QFrame {
    Q_OBJECT

  public:
    explicit StatCard(const QString& title, QWidget* parent = nullptr);
    void set_value(const QString& value);
    QString value() const;
    void set_title(const QString& title);
    QString title() const;

  private:
    QLabel* title_;
    QLabel* value_;
};

}  // namespace kestrow::gui
