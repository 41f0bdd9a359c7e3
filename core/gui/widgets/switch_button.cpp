#include "core/gui/widgets/switch_button.h"

#include <QPainter>

#include "core/gui/theme.h"

namespace kestrow::gui {

SwitchButton::SwitchButton(bool checked, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setChecked(checked);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize SwitchButton::sizeHint() const {
    return {44, 24};
}

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At 44x24 the track is 42x22, the radius 11 and the knob 16 wide; the knob's left edge is at
    // 4 when off and at 43 - 3 - 16 = 24 when on.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    const bool on = isChecked();
    p.setPen(QPen(QColor(on ? theme_color() : QColor(Palette::BORDER_STRONG)), 1));
    p.setBrush(on ? theme_color() : QColor(Palette::BG_INPUT));
    // Set before the first draw call, so that track and knob both fade.
    if (!isEnabled()) p.setOpacity(0.5);
    p.drawRoundedRect(track, radius, radius);
    const qreal knob = track.height() - 6;
    const qreal x = on ? track.right() - 3 - knob : track.left() + 3;
    p.setPen(Qt::NoPen);
    p.setBrush(on ? QColor(Palette::PRIMARY_TEXT) : QColor(Palette::TEXT_MUTED));
    p.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
}

}  // namespace kestrow::gui
