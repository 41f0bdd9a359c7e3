#pragma once

#include <QAbstractButton>

namespace kestrow::gui {

// The kit's on/off switch: a checkable pill with a knob, painted in the theme colour
// when on.
class SwitchButton : public QAbstractButton {
    Q_OBJECT

  public:
    explicit SwitchButton(bool checked = false, QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kestrow::gui
