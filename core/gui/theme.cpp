#include "core/gui/theme.h"

#include <QApplication>
#include <QFont>
#include <QWidget>

#include "core/gui/widgets/navigation_window.h"
#include "core/system/system.h"

namespace kestrow::gui {

namespace {

// Holds the palette's colour from the start, so theme_color has a usable answer even before
// apply_theme has run.
QColor g_theme_color(Palette::THEME);

QStringList system_families(sys::FontRole role) {
    QStringList families;
    for (const auto& family : sys::system_font_families(role))
        families << QString::fromStdString(family);
    return families;
}

// Fills "{NAME}" placeholders with the palette and "{FONTS}" with the font list, so the
// rules below read like the table they come from.
QString fill(QString css) {
    static const std::pair<const char*, const char*> colours[] = {
        {"BG_INPUT", Palette::BG_INPUT},
        {"SURFACE_HOVER", Palette::SURFACE_HOVER},
        {"SURFACE", Palette::SURFACE},
        {"SELECTION", Palette::SELECTION},
        {"BORDER_STRONG", Palette::BORDER_STRONG},
        {"BORDER_SOFT", Palette::BORDER_SOFT},
        {"BORDER", Palette::BORDER},
        {"FOCUS", Palette::FOCUS},
        {"TEXT_STRONG", Palette::TEXT_STRONG},
        {"TEXT_MUTED", Palette::TEXT_MUTED},
        {"TEXT_DISABLED", Palette::TEXT_DISABLED},
        {"TEXT", Palette::TEXT},
        {"PRIMARY_HOVER", Palette::PRIMARY_HOVER},
        {"PRIMARY_PRESSED", Palette::PRIMARY_PRESSED},
        {"PRIMARY_TEXT", Palette::PRIMARY_TEXT},
        {"PRIMARY", Palette::PRIMARY},
        {"DANGER_HOVER", Palette::DANGER_HOVER},
        {"DANGER", Palette::DANGER},
        {"THEME", Palette::THEME},
        {"LOG_BG", Palette::LOG_BG},
        {"LOG_TEXT", Palette::LOG_TEXT},
        {"BG", Palette::BG},
    };
    for (const auto& [name, value] : colours)
        css.replace(QStringLiteral("{%1}").arg(QLatin1String(name)), QLatin1String(value));
    css.replace(QStringLiteral("{MONO_FONTS}"), mono_family_css());
    css.replace(QStringLiteral("{FONTS}"), font_family_css());
#ifdef KESTROW_GUI_PNG_ASSETS
    css.replace(QStringLiteral("{CHEVRON}"), asset_url(QStringLiteral("chevron-down.png")));
#else
    css.replace(QStringLiteral("{CHEVRON}"), asset_url(QStringLiteral("chevron-down.svg")));
#endif
    return css;
}

}  // namespace

// The portable list, then the system's own names for its fonts: without Debian's
// "Noto Sans CJK SC" in the list, fontconfig settles on a Latin-only face and Chinese
// shows as boxes.
QStringList FONT_FAMILIES() {
    QStringList families{QStringLiteral("Noto Sans SC"), QStringLiteral("Noto Sans"),
                         QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Microsoft YaHei"),
                         QStringLiteral("Segoe UI")};
    return families + system_families(sys::FontRole::Text);
}

QStringList MONO_FAMILIES() {
    QStringList families{QStringLiteral("Cascadia Mono"), QStringLiteral("Consolas")};
    return families + system_families(sys::FontRole::Monospace);
}

QString font_family_css() {
    QStringList quoted;
    for (const auto& family : FONT_FAMILIES())
        quoted << QStringLiteral("'%1'").arg(family);
    return quoted.join(QStringLiteral(", ")) + QStringLiteral(", sans-serif");
}

QString mono_family_css() {
    QStringList quoted;
    for (const auto& family : MONO_FAMILIES())
        quoted << QStringLiteral("'%1'").arg(family);
    return quoted.join(QStringLiteral(", ")) + QStringLiteral(", monospace");
}

// Only joins text and does not check that the picture exists: "chevron-down.svg" becomes
// ":/kestrow/gui/assets/chevron-down.svg". The leading colon is what marks a Qt resource path.
QString asset_url(const QString& name) {
    // The assets are compiled in; Qt reads resource paths wherever it reads files.
    return QStringLiteral(":/kestrow/gui/assets/") + name;
}

QString build_stylesheet() {
    static const char* const rules = R"CSS(
* { font-family: {FONTS}; outline: none; }
QWidget { color: {TEXT}; font-size: 14px; }
QToolTip { background: {SURFACE}; color: {TEXT}; border: 1px solid {BORDER}; padding: 4px 8px; }
QMenu { background: {SURFACE}; color: {TEXT}; border: 1px solid {BORDER}; border-radius: 8px; padding: 4px; }
QMenu::item { padding: 6px 22px; border-radius: 6px; }
QMenu::item:selected { background: {SELECTION}; color: {TEXT_STRONG}; }
QMenu::item:disabled { color: {TEXT_DISABLED}; }
QMenu::separator { height: 1px; background: {BORDER}; margin: 4px 8px; }
QTableWidget#historyTable { background: {BG_INPUT}; border: 1px solid {BORDER}; border-radius: 8px; gridline-color: {BORDER_SOFT}; }
QHeaderView::section { background: {SURFACE}; color: {TEXT_MUTED}; border: none; padding: 4px 8px; }
QWidget#homePage, QWidget#settingsContainer, QWidget#debugPage { background: {BG}; }
QTabWidget#debugTabs::pane { border: 1px solid {BORDER}; border-radius: 10px; top: -1px; background: {BG}; }
QTabWidget#debugTabs QTabBar { qproperty-drawBase: 0; }
QTabWidget#debugTabs QTabBar::tab { background: transparent; color: {TEXT_MUTED}; border: 1px solid transparent; border-top-left-radius: 8px; border-top-right-radius: 8px; padding: 8px 18px; margin-right: 4px; font-size: 13px; }
QTabWidget#debugTabs QTabBar::tab:hover { color: {TEXT}; }
QTabWidget#debugTabs QTabBar::tab:selected { background: {SURFACE}; color: {TEXT_STRONG}; border: 1px solid {BORDER}; border-bottom-color: {SURFACE}; font-weight: 600; }
QWidget#imageView { border: 1px solid {BORDER}; border-radius: 10px; }
QFrame#card { background: {SURFACE}; border: 1px solid {BORDER}; border-radius: 12px; }
QLabel#pageTitle { color: {TEXT_STRONG}; font-size: 22px; font-weight: 700; }
QLabel#sectionTitle { color: {TEXT_STRONG}; font-size: 15px; font-weight: 600; }
QLabel#fieldLabel { color: {TEXT}; font-size: 13px; }
QLabel#statTitle { color: {TEXT_MUTED}; font-size: 12px; }
QLabel#statValue { color: {TEXT_STRONG}; font-size: 26px; font-weight: 700; }
QLabel#caption { color: {TEXT_MUTED}; font-size: 12px; }
QPushButton { background: {SURFACE}; color: {TEXT}; border: 1px solid {BORDER}; border-radius: 8px; padding: 8px 16px; font-size: 14px; }
QPushButton:hover { background: {SURFACE_HOVER}; border-color: {BORDER_STRONG}; }
QPushButton:pressed { background: {BG}; }
QPushButton:disabled { color: {TEXT_DISABLED}; background: {SURFACE}; border-color: {BORDER_SOFT}; }
QPushButton[kind="primary"] { background: {PRIMARY}; border-color: {PRIMARY}; color: {PRIMARY_TEXT}; font-weight: 600; }
QPushButton[kind="primary"]:hover { background: {PRIMARY_HOVER}; border-color: {PRIMARY_HOVER}; }
QPushButton[kind="primary"]:pressed { background: {PRIMARY_PRESSED}; border-color: {PRIMARY_PRESSED}; }
QPushButton[kind="primary"]:disabled { background: {SELECTION}; border-color: {SELECTION}; color: {TEXT_DISABLED}; }
QPushButton[kind="danger"] { background: {DANGER}; border-color: {DANGER}; color: #ffffff; font-weight: 600; }
QPushButton[kind="danger"]:hover { background: {DANGER_HOVER}; border-color: {DANGER_HOVER}; }
QPushButton[kind="danger"]:disabled { background: {SURFACE}; border-color: {BORDER_SOFT}; color: {TEXT_DISABLED}; }
QPushButton[kind="ghost"] { background: transparent; border: 1px solid {BORDER}; }
QPushButton[kind="ghost"]:hover { background: {SURFACE}; border-color: {BORDER_STRONG}; }
QLineEdit { background: {BG_INPUT}; color: {TEXT}; border: 1px solid {BORDER}; border-radius: 8px; padding: 7px 10px; selection-background-color: {SELECTION}; selection-color: {TEXT_STRONG}; }
QLineEdit:hover { border-color: {BORDER_STRONG}; }
QLineEdit:focus { border: 1px solid {FOCUS}; }
QLineEdit:disabled { color: {TEXT_DISABLED}; }
QLineEdit[invalid="true"] { border: 1px solid {DANGER}; }
QComboBox { background: {BG_INPUT}; color: {TEXT}; border: 1px solid {BORDER}; border-radius: 8px; padding: 7px 10px; }
QComboBox:hover { border-color: {BORDER_STRONG}; }
QComboBox:focus, QComboBox:on { border-color: {FOCUS}; }
QComboBox:disabled { color: {TEXT_DISABLED}; }
QComboBox::drop-down { border: none; background: transparent; width: 28px; }
QComboBox::down-arrow { image: url({CHEVRON}); width: 12px; height: 12px; margin-right: 10px; }
QComboBox QAbstractItemView { background: {SURFACE}; color: {TEXT}; border: 1px solid {BORDER}; border-radius: 8px; padding: 4px; selection-background-color: {SELECTION}; selection-color: {TEXT_STRONG}; }
QListWidget { background: {BG_INPUT}; color: {TEXT}; border: 1px solid {BORDER}; border-radius: 8px; padding: 4px; }
QListWidget::item { padding: 7px 8px; border-radius: 6px; }
QListWidget::item:hover { background: {SURFACE_HOVER}; }
QListWidget::item:selected { background: {SELECTION}; color: {TEXT_STRONG}; }
QTextEdit#logView { background: {LOG_BG}; color: {LOG_TEXT}; border: 1px solid {BORDER_SOFT}; border-radius: 10px; padding: 8px; font-family: {MONO_FONTS}; font-size: 10pt; }
QFrame#segmented { background: {BG_INPUT}; border: 1px solid {BORDER}; border-radius: 9px; }
QPushButton#segment { background: transparent; border: none; border-radius: 6px; padding: 6px 18px; color: {TEXT_MUTED}; font-size: 13px; min-height: 22px; }
QPushButton#segment:hover { color: {TEXT}; }
QPushButton#segment:checked { background: {SELECTION}; color: {TEXT_STRONG}; font-weight: 600; }
QCheckBox { color: {TEXT}; spacing: 8px; }
QCheckBox::indicator { width: 18px; height: 18px; border: 1px solid {BORDER}; border-radius: 5px; background: {BG_INPUT}; }
QCheckBox::indicator:hover { border-color: {FOCUS}; }
QCheckBox::indicator:checked { background: {THEME}; border-color: {THEME}; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle { background: {BORDER}; border-radius: 5px; }
QScrollBar::handle:vertical { min-height: 30px; }
QScrollBar::handle:horizontal { min-width: 30px; }
QScrollBar::handle:hover { background: {BORDER_STRONG}; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)CSS";
    return fill(QString::fromUtf8(rules)).trimmed();
}

// Can be called again later: each step replaces what the previous call set. It needs a live
// QApplication, as both the font and the sheet belong to it.
void apply_theme(QApplication& app, QWidget* window) {
    // Starts from the current application font, so only the families change and its size and
    // weight are kept.
    QFont font = app.font();
    font.setFamilies(FONT_FAMILIES());
    app.setFont(font);
    // Our own kit has one dark look; its theme colour is what the switches and the
    // navigation marker paint with.
    g_theme_color = QColor(Palette::THEME);
    // Comes after the colour is set, because setting the sheet restyles the widgets that exist
    // already, and one that asks for theme_color at that point must get the colour now in force.
    app.setStyleSheet(build_stylesheet());
    // qobject_cast gives null both for a null window and for a window of another class, so the
    // default argument and plain widgets pass through untouched.
    if (auto* nav = qobject_cast<NavigationWindow*>(window)) nav->set_mica_effect_enabled(false);
}

QColor theme_color() {
    return g_theme_color;
}

}  // namespace kestrow::gui
