#include "core/gui/widgets/info_bar.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "core/gui/theme.h"
#include "core/gui/widgets/icons.h"

namespace kestrow::gui {

namespace {
constexpr int kMargin = 24;
}

// The parent must not be null, as its window is looked up at once.
InfoBar* InfoBar::warning(QWidget* parent, const QString& title, const QString& text, int duration_ms,
                          Position position) {
    return new InfoBar(parent->window(), Kind::Warning, title, text, duration_ms, position);
}

InfoBar* InfoBar::success(QWidget* parent, const QString& title, const QString& text, int duration_ms,
                          Position position) {
    return new InfoBar(parent->window(), Kind::Success, title, text, duration_ms, position);
}

InfoBar::InfoBar(QWidget* host, Kind kind, const QString& title, const QString& text, int duration_ms,
                 Position position)
    : QFrame(host), kind_(kind), position_(position), duration_(duration_ms) {
    setObjectName(QStringLiteral("infoBar"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_StyledBackground);
    const char* accent = kind == Kind::Warning ? Palette::LOG_WARNING : Palette::RUNNING;
    setStyleSheet(
        QStringLiteral("QFrame#infoBar { background: %1; border: 1px solid %2; border-left: 3px solid %3;"
                       " border-radius: 8px; }"
                       "QLabel { background: transparent; border: none; }")
            .arg(QLatin1String(Palette::SURFACE), QLatin1String(Palette::BORDER_STRONG),
                 QLatin1String(accent)));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 8, 10);
    row->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(
        tinted_icon(kind == Kind::Warning ? Icon::Warning : Icon::Success, QColor(accent)).pixmap(18, 18));
    title_ = new QLabel(title, this);
    title_->setStyleSheet(
        QStringLiteral("font-weight: 600; color: %1;").arg(QLatin1String(Palette::TEXT_STRONG)));
    text_ = new QLabel(text, this);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    auto* close = new QPushButton(this);
    close->setIcon(plain_icon(Icon::Close));
    close->setProperty("kind", "ghost");
    close->setFixedSize(26, 26);
    close->setStyleSheet(QStringLiteral("padding: 0; border: none;"));
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    row->addWidget(icon);
    row->addWidget(title_);
    row->addWidget(text_, 1);
    row->addWidget(close);

    host->installEventFilter(this);
    if (duration_ms >= 0) QTimer::singleShot(duration_ms, this, &QWidget::close);
    place();
    show();
    raise();
}

QString InfoBar::title() const {
    return title_->text();
}
QString InfoBar::text() const {
    return text_->text();
}

void InfoBar::place() {
    auto* host = parentWidget();
    // A host 1000 wide gives 952, capped at 560; one 400 wide gives 352.
    const int width = std::min(560, std::max(260, host->width() - 2 * kMargin));
    setFixedWidth(width);
    // The width is fixed first, because the wrapped text's height depends on it and the bottom
    // position needs that height.
    adjustSize();
    if (position_ == Position::Top)
        move((host->width() - width) / 2, kMargin);
    else
        move(host->width() - width - kMargin, host->height() - height() - kMargin);
}

bool InfoBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QFrame::eventFilter(watched, event);
}

}  // namespace kestrow::gui
