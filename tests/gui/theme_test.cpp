// The theme: the style sheet's rules, the fonts that resolve here, the segmented switch.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "core/gui/theme.h"
#include "core/gui/widgets/navigation_window.h"
#include "core/gui/widgets/segmented_control.h"
#include "tests/gui/gui_fixtures.h"

namespace kestrow::gui {
namespace {

// Each option is a key and its label. The key is what value returns and changed carries; the label
// is only the button's text.
std::vector<SegmentedControl::Option> servers() {
    return {{"templates_cn", "国服"}, {"templates_global", "国际服"}};
}

TEST(Theme, StyleSheetFillsEveryPlaceholderAndKeepsTheTableOrder) {
    const QString css = build_stylesheet();
    EXPECT_FALSE(css.contains(QLatin1Char('{') + QStringLiteral("BG")));
    EXPECT_FALSE(css.contains(QStringLiteral("{FONTS}")));
    const QStringList order = {QStringLiteral("QToolTip"),         QStringLiteral("#homePage"),
                               QStringLiteral("#debugTabs::pane"), QStringLiteral("#imageView"),
                               QStringLiteral("QFrame#card"),      QStringLiteral("QLabel#pageTitle"),
                               QStringLiteral("QPushButton {"),    QStringLiteral("kind=\"primary\""),
                               QStringLiteral("kind=\"danger\""),  QStringLiteral("kind=\"ghost\""),
                               QStringLiteral("QLineEdit {"),      QStringLiteral("QComboBox {"),
                               QStringLiteral("QListWidget {"),    QStringLiteral("#logView"),
                               QStringLiteral("#segmented"),       QStringLiteral("QPushButton#segment "),
                               QStringLiteral("QCheckBox {"),      QStringLiteral("QScrollBar")};
    qsizetype last = -1;
    for (const auto& selector : order) {
        const auto at = css.indexOf(selector);
        ASSERT_GE(at, 0) << selector.toStdString();
        EXPECT_GT(at, last) << selector.toStdString();
        last = at;
    }
    EXPECT_TRUE(css.contains(QStringLiteral(
        "QPushButton[kind=\"danger\"] { background: #b91c1c; border-color: #b91c1c; color: #ffffff;")));
    EXPECT_TRUE(
        css.contains(QStringLiteral("QPushButton[kind=\"danger\"]:disabled { background: #161618; "
                                    "border-color: #1b1b1e; color: #52525b; }")));
    EXPECT_TRUE(
        css.contains(QStringLiteral("font-family: 'Noto Sans SC', 'Noto Sans', 'Microsoft YaHei UI', "
                                    "'Microsoft YaHei', 'Segoe UI'")));
#ifdef KESTROW_GUI_PNG_ASSETS
    // A build without Qt Svg (the Windows one) has the arrow rendered to PNG.
    EXPECT_TRUE(css.contains(QStringLiteral("url(:/kestrow/gui/assets/chevron-down.png)")));
#else
    EXPECT_TRUE(css.contains(QStringLiteral("url(:/kestrow/gui/assets/chevron-down.svg)")));
#endif
}

TEST(Theme, ChineseTextGetsAnInstalledCjkFont) {
    QFont font;
    font.setFamilies(FONT_FAMILIES());
    const QString family = QFontInfo(font).family();
#ifdef _WIN32
    // The first choices are Windows fonts: one of them, on a Windows that has any (a Wine
    // prefix has none of them).
    if (!test::has_any_of(FONT_FAMILIES())) GTEST_SKIP() << "none of the list's fonts is installed";
    EXPECT_TRUE(FONT_FAMILIES().contains(family)) << family.toStdString();
#else
    // The first choices are Windows fonts; here the list must end on Noto CJK.
    EXPECT_TRUE(family.contains(QStringLiteral("Noto"), Qt::CaseInsensitive)) << family.toStdString();
#endif
    EXPECT_TRUE(QFontMetrics(font).inFont(QChar(0x8FD0)));  // 运
}

TEST(Theme, ApplyThemeWorksOnWindowsWithAndWithoutTheMicaSwitch) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    QWidget plain;
    apply_theme(*app, &plain);
    EXPECT_EQ(app->styleSheet(), build_stylesheet());
    NavigationWindow nav;
    // Turned on first so that the later false can only come from apply_theme.
    nav.set_mica_effect_enabled(true);
    apply_theme(*app);
    apply_theme(*app, &nav);
    EXPECT_FALSE(nav.mica_effect_enabled());
    EXPECT_EQ(app->font().families().front(), QStringLiteral("Noto Sans SC"));
    EXPECT_EQ(theme_color(), QColor(Palette::THEME));
}

TEST(Theme, DangerButtonIsWhiteOnRedAndDisabledLooksPlain) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    apply_theme(*app);
    QPushButton danger(QStringLiteral("停止 (F8)"));
    // The selector on kind is evaluated when the widget is polished, so the property has to be set
    // before ensurePolished. Polishing also fills the palette without the button being shown.
    danger.setProperty("kind", "danger");
    danger.ensurePolished();
    EXPECT_EQ(danger.palette().color(QPalette::ButtonText), QColor("#ffffff"));
    EXPECT_EQ(danger.palette().color(QPalette::Button), QColor(Palette::DANGER));
    QPushButton plain(QStringLiteral("暂停"));
    plain.setEnabled(false);
    danger.setEnabled(false);
    plain.ensurePolished();
    danger.ensurePolished();
    const QImage a = plain.grab().toImage();
    const QImage b = danger.grab().toImage();
    // Row 3 lies near the top edge, above the text, so the different labels do not matter; each
    // image uses its own middle column because the widths can differ.
    EXPECT_EQ(a.pixelColor(a.width() / 2, 3), b.pixelColor(b.width() / 2, 3));
}

// A key that is not among the options falls back to the first one, so templates_tw gives
// templates_cn. Without options there is nothing to fall back to and value returns an empty
// optional.
TEST(SegmentedControl, UnknownCurrentKeyChecksTheFirstSegmentSilently) {
    SegmentedControl control(servers(), QStringLiteral("templates_tw"));
    QSignalSpy spy(&control, &SegmentedControl::changed);
    EXPECT_EQ(control.value(), QStringLiteral("templates_cn"));
    EXPECT_EQ(spy.count(), 0);
    SegmentedControl none({});
    EXPECT_FALSE(none.value().has_value());
}

// changed reports a click, not a difference: clicking the checked segment sends its key again, so
// a receiver has to cope with getting the current key.
TEST(SegmentedControl, EveryClickEmitsAlsoOnTheCheckedSegment) {
    SegmentedControl control(servers(), QStringLiteral("templates_global"));
    QSignalSpy spy(&control, &SegmentedControl::changed);
    QTest::mouseClick(control.segment(QStringLiteral("templates_global")), Qt::LeftButton);
    QTest::mouseClick(control.segment(QStringLiteral("templates_cn")), Qt::LeftButton);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("templates_global"));
    EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("templates_cn"));
    EXPECT_EQ(control.value(), QStringLiteral("templates_cn"));
}

TEST(SegmentedControl, SetValueNeverEmits) {
    SegmentedControl control(servers(), QStringLiteral("templates_cn"));
    QSignalSpy spy(&control, &SegmentedControl::changed);
    for (const char* key : {"templates_cn", "nope", "templates_global"})
        control.set_value(QLatin1String(key));
    EXPECT_EQ(control.value(), QStringLiteral("templates_global"));
    EXPECT_EQ(spy.count(), 0);
    for (const auto& [key, label] : servers()) {
        auto* button = control.segment(key);
        EXPECT_EQ(button->objectName(), QStringLiteral("segment"));
        EXPECT_TRUE(button->isCheckable());
        EXPECT_EQ(button->text(), label);
    }
}

}  // namespace
}  // namespace kestrow::gui
