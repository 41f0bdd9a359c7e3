#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

class QApplication;
class QWidget;

namespace kestrow::gui {

// The colours of the dark theme. Neutral greys everywhere, except the run status,
// the log levels and the danger button.
struct Palette {
    static constexpr const char* BG = "#0b0b0d";
    static constexpr const char* BG_INPUT = "#0b0b0d";
    static constexpr const char* SURFACE = "#161618";
    static constexpr const char* SURFACE_HOVER = "#202024";
    static constexpr const char* SELECTION = "#2e2e33";
    static constexpr const char* BORDER = "#2a2a2e";
    static constexpr const char* BORDER_STRONG = "#3f3f46";
    static constexpr const char* BORDER_SOFT = "#1b1b1e";
    static constexpr const char* FOCUS = "#52525b";
    static constexpr const char* TEXT = "#e4e4e7";
    static constexpr const char* TEXT_STRONG = "#fafafa";
    static constexpr const char* TEXT_MUTED = "#a1a1aa";
    static constexpr const char* TEXT_DISABLED = "#52525b";
    static constexpr const char* PRIMARY = "#fafafa";
    static constexpr const char* PRIMARY_HOVER = "#e4e4e7";
    static constexpr const char* PRIMARY_PRESSED = "#d4d4d8";
    static constexpr const char* PRIMARY_TEXT = "#0b0b0d";
    static constexpr const char* DANGER = "#b91c1c";
    static constexpr const char* DANGER_HOVER = "#dc2626";
    static constexpr const char* THEME = "#d4d4d8";
    static constexpr const char* RUNNING = "#4ade80";
    static constexpr const char* PAUSED = "#eab308";
    static constexpr const char* STOPPED = "#71717a";
    static constexpr const char* LOG_BG = "#0a0a0c";
    static constexpr const char* LOG_TEXT = "#a1a1aa";
    static constexpr const char* LOG_STATE = "#e4e4e7";
    static constexpr const char* LOG_WARNING = "#d4a72c";
    static constexpr const char* LOG_ERROR = "#e5635f";
};

// In order of preference; the Windows families come after the Noto ones so that a
// Linux desktop with fonts-noto-cjk renders Chinese with them.
QStringList FONT_FAMILIES();

// The monospaced list of the log and check views: Cascadia Mono, then Consolas.
QStringList MONO_FAMILIES();

// "'Noto Sans SC', 'Noto Sans', ..., sans-serif", as the style sheet writes the list.
QString font_family_css();

// The monospaced list as the style sheet writes it: "'Cascadia Mono', 'Consolas', ...,
// monospace". A widget's own font loses to the sheet's "*" rule, so the log view gets
// its font from a rule of its own.
QString mono_family_css();

// The absolute path of a picture of core/gui/assets, with forward slashes, as the style
// sheet refers to it. The pictures are unpacked from the resources on first use.
QString asset_url(const QString& name);

// The application style sheet.
QString build_stylesheet();

// Puts the theme in force: the default font, the kit's dark theme and theme colour, the
// style sheet, and the window's Mica backdrop off (where it has one).
void apply_theme(QApplication& app, QWidget* window = nullptr);

// The kit's theme colour, as set by apply_theme.
QColor theme_color();

}  // namespace kestrow::gui
