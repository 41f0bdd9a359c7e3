#include "core/gui/pages/settings_section.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kestrow::gui {

SettingsSection::SettingsSection(const QString& title, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("card"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 18, 22, 18);
    column->setSpacing(14);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("sectionTitle"));
    column->addWidget(heading);
    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(18);
    grid_->setVerticalSpacing(12);
    grid_->setColumnStretch(1, 1);
    column->addLayout(grid_);
}

void SettingsSection::add(const QString& label, QWidget* control, const QString& tip) {
    // rowCount() is the next free row. Qt reports 1 even for an empty grid, so the first control
    // lands in row 1.
    const int row = grid_->rowCount();
    auto* text = new QLabel(label, this);
    text->setObjectName(QStringLiteral("fieldLabel"));
    if (!tip.isEmpty()) text->setToolTip(tip);
    grid_->addWidget(text, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid_->addWidget(control, row, 1, Qt::AlignLeft);
}

// A grid cell aligned like the others needs a widget, so the layout is wrapped in one, which also
// becomes the parent of the row's widgets.
void SettingsSection::add(const QString& label, QLayout* row, const QString& tip) {
    auto* holder = new QWidget(this);
    row->setContentsMargins(0, 0, 0, 0);
    holder->setLayout(row);
    add(label, holder, tip);
}

void SettingsSection::add_wide(QLayout* row) {
    grid_->addLayout(row, grid_->rowCount(), 0, 1, 2);
}

QLabel* SettingsSection::add_note(const QString& text) {
    auto* note = new QLabel(text, this);
    note->setObjectName(QStringLiteral("fieldNote"));
    note->setWordWrap(true);
    grid_->addWidget(note, grid_->rowCount(), 0, 1, 2);
    return note;
}

}  // namespace kestrow::gui
