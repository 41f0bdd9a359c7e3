#include "core/gui/pages/stat_card.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kestrow::gui {

StatCard::StatCard(const QString& title, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("card"));
    setFixedHeight(92);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 14, 18, 14);
    column->setSpacing(4);
    auto* title_label = new QLabel(title, this);
    title_label->setObjectName(QStringLiteral("statTitle"));
    value_ = new QLabel(QStringLiteral("0"), this);
    value_->setObjectName(QStringLiteral("statValue"));
    column->addWidget(title_label);
    column->addWidget(value_);
}

void StatCard::set_value(const QString& value) {
    value_->setText(value);
}
QString StatCard::value() const {
    return value_->text();
}

}  // namespace kestrow::gui
