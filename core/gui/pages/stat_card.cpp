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
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("statTitle"));
    value_ = new QLabel(QStringLiteral("0"), this);
    value_->setObjectName(QStringLiteral("statValue"));
    column->addWidget(title_);
    column->addWidget(value_);
}

void StatCard::set_value(const QString& value) {
    value_->setText(value);
}
QString StatCard::value() const {
    return value_->text();
}
void StatCard::set_title(const QString& title) {
    title_->setText(title);
}
QString StatCard::title() const {
    return title_->text();
}

}  // namespace kestrow::gui
