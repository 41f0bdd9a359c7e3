#pragma once

#include <QString>

#include <optional>

#include "core/gui/widgets/icons.h"

class QFrame;
class QLabel;
class QPushButton;
class QTextEdit;
class QVBoxLayout;
class QWidget;

// The pieces both Debug tabs are built of, so that they look alike.
namespace kestrow::gui {

QLabel* named_label(const QString& text, const char* object_name, QWidget* parent);

// A button of the tabs: text, icon, kind, at least `height` pixels high.
QPushButton* debug_btn(const QString& text, std::optional<Icon> icon, const QString& kind, int height,
                       QWidget* parent);

// The read-only rich-text view ("logView") in the monospaced font, 9 points.
QTextEdit* mono_view(int min_height, QWidget* parent);

// The side panel: a "card" frame 360 pixels wide; `panel` receives its column
// (margins 14, spacing 10).
QFrame* side_card(QWidget* parent, QVBoxLayout** panel);

}  // namespace kestrow::gui
