#include "core/gui/widgets/segmented_control.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

namespace kestrow::gui {

SegmentedControl::SegmentedControl(const std::vector<Option>& options, const QString& current_key,
                                   QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("segmented"));
    outer->addWidget(frame);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(3);
    group_->setExclusive(true);

    int index = 0;
    for (const auto& [key, label] : options) {
        auto* button = new QPushButton(label, frame);
        button->setObjectName(QStringLiteral("segment"));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        row->addWidget(button);
        group_->addButton(button, index++);
        buttons_.emplace_back(key, button);
        // clicked, not toggled: a click on the checked segment reports again.
        connect(button, &QPushButton::clicked, this, [this, key = key] { emit changed(key); });
    }
    if (auto* initial = segment(current_key))
        initial->setChecked(true);
    else if (!buttons_.empty())
        buttons_.front().second->setChecked(true);
}

QPushButton* SegmentedControl::segment(const QString& key) const {
    // Scans in option order, so of two options with the same key the first wins.
    for (const auto& [k, button] : buttons_)
        if (k == key) return button;
    return nullptr;
}

void SegmentedControl::set_value(const QString& key) {
    auto* button = segment(key);
    // setChecked emits toggled but not clicked, and changed hangs on clicked alone.
    if (button && !button->isChecked()) button->setChecked(true);
}

std::optional<QString> SegmentedControl::value() const {
    for (const auto& [key, button] : buttons_)
        if (button->isChecked()) return key;
    return std::nullopt;
}

}  // namespace kestrow::gui
