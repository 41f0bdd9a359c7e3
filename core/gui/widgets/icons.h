#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace kestrow::gui {

// The kit's icon set: our own single-colour SVG pictures in the resources.
enum class Icon {
    Play,
    Pause,
    Close,
    Sync,
    Camera,
    Delete,
    Save,
    Up,
    Down,
    Settings,
    DeveloperTools,
    Info,
    Warning,
    Success
};

// The resource path of an icon's picture.
QString icon_path(Icon icon);

// The icon drawn in `color` (the pictures are black shapes on transparency; the colour
// replaces the black and keeps the edges' alpha).
QIcon tinted_icon(Icon icon, const QColor& color, int size = 32);

// The icon in the set's own colour (the theme's text colour).
QIcon plain_icon(Icon icon);

}  // namespace kestrow::gui
