#include "core/gui/widgets/focus_wheel_combo_box.h"

#include <QWheelEvent>

namespace kestrow::gui {

FocusWheelComboBox::FocusWheelComboBox(QWidget* parent) : QComboBox(parent) {
    // A click or Tab gives the focus; a wheel turn alone does not (WheelFocus would).
    setFocusPolicy(Qt::StrongFocus);
}

void FocusWheelComboBox::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        event->ignore();  // on to the parent: the page scrolls
        return;
    }
    QComboBox::wheelEvent(event);
}

}  // namespace kestrow::gui
