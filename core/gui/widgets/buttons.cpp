#include "core/gui/widgets/buttons.h"

#include "core/gui/theme.h"

namespace kestrow::gui {

namespace {

QPushButton* make(const QString& text, const QString& kind, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    // Without a kind the property stays unset, and the general QPushButton rules alone apply.
    if (!kind.isEmpty()) button->setProperty("kind", kind);
    return button;
}

}  // namespace

QPushButton* btn(const QString& text, std::optional<Icon> icon, const QString& kind, QWidget* parent) {
    auto* button = make(text, kind, parent);
    if (icon) {
        const char* colour = kind == QLatin1String("primary")  ? Palette::PRIMARY_TEXT
                             : kind == QLatin1String("danger") ? "#ffffff"
                                                               : Palette::TEXT;
        button->setIcon(tinted_icon(*icon, QColor(colour)));
    }
    return button;
}

QPushButton* plain_btn(const QString& text, std::optional<Icon> icon, const QString& kind, QWidget* parent) {
    auto* button = make(text, kind, parent);
    if (icon) button->setIcon(plain_icon(*icon));
    return button;
}

}  // namespace kestrow::gui
