#pragma once

#include <QComboBox>

namespace kestrow::gui {

// A combo box that the mouse wheel changes only once it has the focus. Over a page
// that scrolls, a wheel turn meant for the page would otherwise change the setting
// under the pointer: unfocused, the turn is passed on and the page scrolls.
class FocusWheelComboBox : public QComboBox {
    Q_OBJECT

  public:
    explicit FocusWheelComboBox(QWidget* parent = nullptr);

  protected:
    void wheelEvent(QWheelEvent* event) override;
};

}  // namespace kestrow::gui
