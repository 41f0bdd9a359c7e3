#include "core/gui/widgets/navigation_window.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QStackedWidget>

#include "core/gui/theme.h"

namespace kestrow::gui {

NavigationWindow::NavigationWindow(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("navigationWindow"));
    setStyleSheet(
        QStringLiteral("QWidget#navigationWindow { background: %1; }"
                       "QListWidget#navigation { background: %2; border: none; border-right: 1px solid %3;"
                       " border-radius: 0; padding: 10px 8px; }"
                       "QListWidget#navigation::item { padding: 10px 12px; margin: 2px 0; border-radius: 6px;"
                       " color: %4; }"
                       "QListWidget#navigation::item:hover { background: %5; }"
                       "QListWidget#navigation::item:selected { background: %6; color: %7; }")
            .arg(QLatin1String(Palette::BG), QLatin1String(Palette::SURFACE), QLatin1String(Palette::BORDER),
                 QLatin1String(Palette::TEXT_MUTED), QLatin1String(Palette::SURFACE_HOVER),
                 QLatin1String(Palette::SELECTION), QLatin1String(Palette::TEXT_STRONG)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    nav_ = new QListWidget(this);
    nav_->setObjectName(QStringLiteral("navigation"));
    nav_->setFixedWidth(150);
    nav_->setIconSize(QSize(18, 18));
    nav_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stack_ = new QStackedWidget(this);
    row->addWidget(nav_);
    row->addWidget(stack_, 1);
    connect(nav_, &QListWidget::currentRowChanged, stack_, &QStackedWidget::setCurrentIndex);
}

void NavigationWindow::add_page(QWidget* page, const QIcon& icon, const QString& text) {
    // The page goes in before its entry, so that selecting the entry finds a page at that index.
    // The stack takes over as the page's parent.
    stack_->addWidget(page);
    auto* item = new QListWidgetItem(icon, text, nav_);
    item->setData(Qt::AccessibleTextRole, text);
    // The first page added becomes the selected one.
    if (nav_->count() == 1) nav_->setCurrentRow(0);
}

void NavigationWindow::show_page(QWidget* page) {
    const int index = stack_->indexOf(page);
    // Goes through the list so that highlight and page agree; a page never added has index -1 and
    // changes nothing.
    if (index >= 0) nav_->setCurrentRow(index);
}

QWidget* NavigationWindow::current_page() const {
    return stack_->currentWidget();
}

}  // namespace kestrow::gui
