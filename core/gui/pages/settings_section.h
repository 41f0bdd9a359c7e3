#pragma once

#include <QFrame>
#include <QString>

class QGridLayout;
class QLabel;
class QLayout;

namespace kestrow::gui {

// A card of the Settings page: a heading above a two-column grid of labelled rows.
class SettingsSection : public QFrame {
    Q_OBJECT

  public:
    explicit SettingsSection(const QString& title, QWidget* parent = nullptr);

    void add(const QString& label, QWidget* control, const QString& tip = {});
    void add(const QString& label, QLayout* row, const QString& tip = {});
    // A row that spans both columns.
    void add_wide(QLayout* row);
    // A line of plain explanation across both columns (object name "fieldNote").
    QLabel* add_note(const QString& text);

  private:
    QGridLayout* grid_;
};

}  // namespace kestrow::gui
