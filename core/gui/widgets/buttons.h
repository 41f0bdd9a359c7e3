#pragma once

#include <QPushButton>
#include <QString>

#include <optional>

#include "core/gui/widgets/icons.h"

namespace kestrow::gui {

// The pages' button builder: text, pointing-hand cursor and the `kind` property the
// style sheet selects on. The icon is drawn in the colour that suits the kind:
// PRIMARY_TEXT on primary, white on danger, TEXT otherwise.
QPushButton* btn(const QString& text, std::optional<Icon> icon = std::nullopt, const QString& kind = {},
                 QWidget* parent = nullptr);

// The same, with the icon in the set's own colour (the Debug page's buttons).
QPushButton* plain_btn(const QString& text, std::optional<Icon> icon = std::nullopt, const QString& kind = {},
                       QWidget* parent = nullptr);

}  // namespace kestrow::gui
