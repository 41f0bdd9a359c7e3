// The Run page: targets and the automatic method switch, the quick switches, the run
// controls' states, the counters and the coloured, escaped log.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest/QTest>

#include <fstream>

#include "core/adb/device_names.h"
#include "core/config/config_manager.h"
#include "core/gui/pages/home_page.h"
#include "core/gui/pages/stat_card.h"
#include "core/gui/theme.h"
#include "core/gui/widgets/segmented_control.h"
#include "core/screencap/screencap_method_chooser.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/no_adb_server.h"

namespace kestrow::gui {
namespace {

using test::device;
using test::game_window;
using test::LogCapture;
using test::ProgramFolder;

struct MethodCase {
    const char* name;
    Json game;               // the document's game object before
    std::vector<int> picks;  // entries chosen after the start-up discovery, in order
    Json expected;           // the members of game afterwards
    int saves;               // methodsChanged emitted after start-up
    const char* line;        // log line expected after start-up (empty: no switch line)
};

class MethodSwitch : public testing::TestWithParam<MethodCase> {};

TEST_P(MethodSwitch, FollowsTheChosenTarget) {
    const auto& c = GetParam();
    // Start-up picks the first entry (the window); the table then picks by index.
    ProgramFolder folder(Json{{"game", c.game}},
                         {game_window(11), device("127.0.0.1:5560"), device("emulator-5554")});
    ConfigManager cfg;
    HomePage page(cfg);
    QSignalSpy spy(&page, &HomePage::methodsChanged);
    LogCapture log;
    for (int pick : c.picks)
        page.target_list()->setCurrentIndex(pick);
    const Json game = folder.config()["game"];
    for (const auto& [key, value] : c.expected.items())
        EXPECT_EQ(game.value(key, Json()), value) << key;
    EXPECT_EQ(spy.count(), c.saves);
    if (*c.line)
        EXPECT_TRUE(log.contains(c.line)) << c.line;
    else
        EXPECT_FALSE(log.contains("已切换输入/捕获方式") || log.contains("已恢复输入/捕获方式"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MethodSwitch,
    testing::Values(MethodCase{"device_then_window",
                               {{"input_backend", "postmessage"}, {"capture_method", "framepool"}},
                               {1, 0},
                               {{"input_backend", "postmessage"},
                                {"capture_method", "framepool"},
                                {"prev_input_backend", "postmessage"},
                                {"prev_capture_method", "framepool"}},
                               2,
                               "INFO 已恢复输入/捕获方式为 postmessage/framepool"},
                    MethodCase{"device_remembers_previous",
                               {{"input_backend", "sendinput"}, {"capture_method", "printwindow"}},
                               {1},
                               {{"input_backend", "adb"},
                                {"capture_method", "adb"},
                                {"prev_input_backend", "sendinput"},
                                {"prev_capture_method", "printwindow"}},
                               1,
                               "INFO 已切换输入/捕获方式为 ADB"},
                    MethodCase{"second_device_changes_nothing",
                               {{"input_backend", "postmessage"}, {"capture_method", "framepool"}},
                               {1, 2},
                               {{"input_backend", "adb"}, {"capture_method", "adb"}},
                               1,
                               "INFO 已切换输入/捕获方式为 ADB"},
                    MethodCase{"absent_methods_use_defaults",
                               {{"input_backend", nullptr}, {"capture_method", nullptr}},
                               {1, 0},
                               {{"input_backend", "postmessage"},
                                {"capture_method", "framepool"},
                                {"prev_input_backend", "postmessage"},
                                {"prev_capture_method", "framepool"}},
                               2,
                               "INFO 已恢复输入/捕获方式为 postmessage/framepool"},
                    MethodCase{"window_keeps_non_adb_methods",
                               {{"input_backend", "sendmessage"}, {"capture_method", "auto"}},
                               {0},
                               {{"input_backend", "sendmessage"}, {"capture_method", "auto"}},
                               0,
                               ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The only target is a device, so the switch happens while the page is being built. The input
// method is adb already and gets no prev_ member: remembering adb as the previous method would
// leave nothing useful to restore later.
TEST(HomePage, OnlyTheMethodThatIsNotAdbYetIsSwitched) {
    ProgramFolder folder(Json{{"game", {{"input_backend", "adb"}, {"capture_method", "printwindow"}}}},
                         {device("127.0.0.1:5560")});
    ConfigManager cfg;
    HomePage page(cfg);
    const Json game = folder.config()["game"];
    EXPECT_EQ(game["input_backend"], "adb");
    EXPECT_EQ(game["capture_method"], "adb");
    EXPECT_EQ(game["prev_capture_method"], "printwindow");
    EXPECT_FALSE(game.contains("prev_input_backend"));
}

TEST(HomePage, StartUpWithAdbMethodsAndNoTargetRestoresThem) {
    ProgramFolder folder(Json{{"game",
                               {{"input_backend", "adb"},
                                {"capture_method", "adb"},
                                {"prev_input_backend", "sendinput"},
                                {"prev_capture_method", nullptr}}}});
    LogCapture log;
    ConfigManager cfg;
    HomePage page(cfg);
    ASSERT_EQ(page.target_list()->count(), 1);
    EXPECT_EQ(page.target_list()->itemText(0), QStringLiteral("未找到游戏窗口，请先启动游戏后点刷新"));
    EXPECT_FALSE(get_selected().has_value());
    EXPECT_TRUE(log.contains("INFO 发现 0 个候选窗口/设备"));
    EXPECT_TRUE(log.contains("INFO 已恢复输入/捕获方式为 sendinput/framepool"));
    EXPECT_EQ(folder.config()["game"]["input_backend"], "sendinput");
}

TEST(HomePage, RefreshKeepsTheRestartedGameAndTheSameDevice) {
    ProgramFolder folder(Json::object(),
                         {device("emulator-5554"), game_window(11), device("127.0.0.1:5560")});
    ConfigManager cfg;
    HomePage page(cfg);
    page.target_list()->setCurrentIndex(1);
    folder.set_targets({device("emulator-5554"), game_window(42), device("127.0.0.1:5560")});
    page.refresh_windows();
    EXPECT_EQ(page.target_list()->currentIndex(), 1);
    EXPECT_EQ(get_selected()->hwnd, 42u);
    page.target_list()->setCurrentIndex(2);
    LogCapture log;
    page.refresh_windows();
    EXPECT_EQ(get_selected()->title, "127.0.0.1:5560");
    EXPECT_TRUE(log.contains("INFO 发现 3 个候选窗口/设备"));
}

// The device's screenshot method and its time, once a device has been captured.
TEST(HomePage, CaptureLabelShowsTheMethodAndItsTime) {
    ProgramFolder folder;
    ConfigManager cfg;
    screencap::ScreencapMethodChooser::forget_status();
    HomePage page(cfg);
    page.show_capture_status();
    EXPECT_TRUE(page.capture_label()->isHidden());

    double now = 10.0;
    screencap::ScreencapMethodChooser chooser(
        [&now](const std::string&, adb::ScreencapFormat format) -> std::optional<Frame> {
            now += format == adb::ScreencapFormat::Raw ? 0.014 : 0.056;
            return Frame(2, 2, CV_8UC3);
        },
        [&now] { return now; });
    chooser.grab("emulator-5554");
    chooser.grab("emulator-5554");
    page.show_capture_status();
    EXPECT_FALSE(page.capture_label()->isHidden());
    EXPECT_EQ(page.capture_label()->text(), QStringLiteral("截屏: raw · 14 毫秒"));
    screencap::ScreencapMethodChooser::forget_status();
}

// An emulator listed under its other name after a refresh (adb's own "emulator-5554"
// where "127.0.0.1:5555" was chosen) stays the chosen entry.
TEST(HomePage, RefreshKeepsADeviceChosenUnderItsOtherName) {
    ProgramFolder folder(Json::object(), {game_window(11), device("127.0.0.1:5555")});
    // The device names' pairing asks the devices nothing that reaches a real adb: the
    // program is a stand-in that knows no device, and no server answers.
    test::NoAdbServer no_server;
    std::filesystem::create_directories(folder.path() / "bin/adb");
    std::ofstream(folder.path() / "bin/adb/adb") << "#!/bin/sh\nexit 1\n";
    std::filesystem::permissions(folder.path() / "bin/adb/adb", std::filesystem::perms::owner_all);
    ASSERT_EQ(adb::one_name_per_device({"127.0.0.1:5555", "emulator-5554"}),
              std::vector<std::string>{"emulator-5554"});
    ConfigManager cfg;
    HomePage page(cfg);
    page.target_list()->setCurrentIndex(1);
    ASSERT_EQ(get_selected()->device_id, "127.0.0.1:5555");
    folder.set_targets({game_window(11), device("emulator-5554")});
    page.refresh_windows();
    EXPECT_EQ(page.target_list()->currentIndex(), 1);
    EXPECT_EQ(get_selected()->device_id, "emulator-5554");
}

// Each click on a segment is saved to disk at once and logged once. The server is switched twice,
// so the file must hold the later choice.
TEST(HomePage, QuickSwitchesSaveAndLogOnEveryClick) {
    ProgramFolder folder;
    ConfigManager cfg;
    HomePage page(cfg);
    LogCapture log;
    QTest::mouseClick(page.server_switch()->segment(QStringLiteral("templates_cn")), Qt::LeftButton);
    QTest::mouseClick(page.server_switch()->segment(QStringLiteral("templates_global")), Qt::LeftButton);
    QTest::mouseClick(page.mission_switch()->segment(QStringLiteral("season_reroll")), Qt::LeftButton);
    EXPECT_EQ(log.count("INFO 切换服务器: 国服"), 1u);
    EXPECT_EQ(log.count("INFO 切换服务器: 国际服"), 1u);
    EXPECT_EQ(log.count("INFO 切换模式: 赛季图初始刷取"), 1u);
    const Json doc = folder.config();
    EXPECT_EQ(doc["template_profile"], "templates_global");
    EXPECT_EQ(doc["game"]["mission"], "season_reroll");

    // These changes are made in the manager's data behind the page's back, so the switches still
    // show the old values until the refresh.
    cfg.data()->set({"template_profile"}, "templates_cn");
    cfg.data()->set({"game", "mission"}, "zero_system");
    QSignalSpy spy(page.server_switch(), &SegmentedControl::changed);
    page.refresh_quick();
    EXPECT_EQ(page.server_switch()->value(), QStringLiteral("templates_cn"));
    EXPECT_EQ(page.mission_switch()->value(), QStringLiteral("zero_system"));
    // The refresh moves the switches without the changed signal. If it were emitted, loading a
    // value would be taken for a click and would be saved and logged again.
    EXPECT_EQ(spy.count(), 0);
}

// A save that fails (config.json on disk no longer parses, so it is never overwritten)
// is not reported as a switch made: no switch line, no methodsChanged.
TEST(HomePage, AFailedSaveLogsNoSwitchAndEmitsNothing) {
    ProgramFolder folder;
    ConfigManager cfg;
    HomePage page(cfg);
    // The trailing comma makes the file invalid JSON. It is broken only after the manager and the
    // page were built from a good one, so the failure comes at the save and not at loading.
    std::ofstream(folder.path() / "config.json", std::ios::trunc) << "{\"game\": {},}";
    QSignalSpy changed(&page, &HomePage::methodsChanged);
    LogCapture log;
    // With a device as the only target, the refresh tries to switch both methods to adb. This is
    // the first of three saves that must fail; the two clicks below are the others.
    folder.set_targets({test::device("127.0.0.1:5560")});
    page.refresh_windows();
    QTest::mouseClick(page.server_switch()->segment(QStringLiteral("templates_global")), Qt::LeftButton);
    QTest::mouseClick(page.mission_switch()->segment(QStringLiteral("season_reroll")), Qt::LeftButton);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(log.contains("已切换输入/捕获方式为 ADB"));
    EXPECT_FALSE(log.contains("切换服务器"));
    EXPECT_FALSE(log.contains("切换模式"));
    // At least one error for each of the three attempts: the methods, the server and the mission.
    // More are allowed, as a failed save may log more than one line.
    EXPECT_GE(log.count("ERROR "), 3u);
}

// Start is the opposite of pause and stop, and pausing does not change that: a paused run still
// counts as running. Only the status text and the caption of the pause button tell the two apart.
TEST(HomePage, RunningUiEnablesTheRightControls) {
    ProgramFolder folder;
    ConfigManager cfg;
    HomePage page(cfg);
    struct Row {
        bool running, paused;
        const char* status;
        const char* pause_text;
    };
    for (const Row& row : {Row{false, false, "已停止", "暂停 (F9)"}, Row{true, false, "运行中", "暂停 (F9)"},
                           Row{true, true, "已暂停", "继续 (F9)"}}) {
        page.set_running_ui(row.running, row.paused);
        EXPECT_EQ(page.start_button()->isEnabled(), !row.running);
        EXPECT_EQ(page.pause_button()->isEnabled(), row.running);
        EXPECT_EQ(page.stop_button()->isEnabled(), row.running);
        // The target and the quick switches are locked for as long as a run exists, paused or not,
        // and are released once it stops.
        for (QWidget* w : std::initializer_list<QWidget*>{page.server_switch(), page.mission_switch(),
                                                          page.target_list(), page.refresh_button()})
            EXPECT_EQ(w->isEnabled(), !row.running);
        EXPECT_EQ(page.status_label()->text(), QString::fromUtf8(row.status));
        EXPECT_EQ(page.pause_button()->text(), QString::fromUtf8(row.pause_text));
    }
}

// Each call replaces the whole set of counters. A key without a card, such as "other", is ignored,
// and a card without a key drops to 0 instead of keeping its old number: "runs" goes from 3 to 0
// on the empty call.
TEST(HomePage, CountersShowZeroForMissingKeys) {
    ProgramFolder folder;
    ConfigManager cfg;
    HomePage page(cfg);
    page.set_stats({{"runs", 3}, {"battles", 7}, {"other", 9}});
    EXPECT_EQ(page.stat_card("runs")->value(), QStringLiteral("3"));
    EXPECT_EQ(page.stat_card("battles")->value(), QStringLiteral("7"));
    EXPECT_EQ(page.stat_card("events")->value(), QStringLiteral("0"));
    page.set_stats({});
    for (const char* key : {"runs", "battles", "events", "recoveries"})
        EXPECT_EQ(page.stat_card(key)->value(), QStringLiteral("0"));
}

// The watchdog's recoveries have a card of their own beside the other counters, before
// the elapsed time.
TEST(HomePage, RecoveriesCounterBesideTheOthers) {
    ProgramFolder folder;
    ConfigManager cfg;
    HomePage page(cfg);
    auto* card = page.stat_card("recoveries");
    ASSERT_NE(card, nullptr);
    // The title is found by its object name, which has to stay the same for this lookup to work.
    auto* title = card->findChild<QLabel*>(QStringLiteral("statTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("恢复次数"));
    page.set_stats({{"runs", 2}, {"recoveries", 4}});
    EXPECT_EQ(card->value(), QStringLiteral("4"));
    QLayout* row = nullptr;
    // Finds the row that holds the card directly. indexOf gives -1 for every other layout, and the
    // positions compared below mean something only within one layout.
    for (auto* layout : page.findChildren<QHBoxLayout*>())
        if (layout->indexOf(card) >= 0) row = layout;
    ASSERT_NE(row, nullptr);
    const int recoveries_at = row->indexOf(page.stat_card("recoveries"));
    EXPECT_EQ(recoveries_at, row->indexOf(page.stat_card("events")) + 1);
    EXPECT_EQ(row->indexOf(page.elapsed_card()), recoveries_at + 1);
}

// 3723 seconds is 1 * 3600 + 2 * 60 + 3. Hours do not wrap into days and may grow past two digits:
// 360000 / 3600 = 100.
TEST(HomePage, ElapsedTimeFormat) {
    EXPECT_EQ(HomePage::format_elapsed(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(HomePage::format_elapsed(3723), QStringLiteral("01:02:03"));
    EXPECT_EQ(HomePage::format_elapsed(360000), QStringLiteral("100:00:00"));
}

// Levels 30 and 40 have colours of their own, whatever the state flag says. Below them only the
// flag counts, so a state line at level 10 is as bright as one at level 20.
TEST(HomePage, LogColoursFollowLevelThenStateLine) {
    struct Row {
        int level;
        bool state;
        const char* colour;
    };
    for (const Row& row : {Row{40, true, "#e5635f"}, Row{30, true, "#d4a72c"}, Row{20, true, "#e4e4e7"},
                           Row{20, false, "#a1a1aa"}, Row{10, false, "#a1a1aa"}, Row{10, true, "#e4e4e7"}})
        EXPECT_STREQ(HomePage::log_color(row.level, row.state), row.colour) << row.level << row.state;
}

TEST(HomePage, LogLinesAreEscapedAndNeverMarkup) {
    ProgramFolder folder;
    ConfigManager cfg;
    HomePage page(cfg);
    const QString line = QStringLiteral("[12:00:00] INFO <b>x</b> & \"q\" 'a'");
    EXPECT_EQ(HomePage::log_html(line, 20, false),
              QStringLiteral(
                  "<span style=\"color:#a1a1aa;\">[12:00:00] INFO &lt;b&gt;x&lt;/b&gt; &amp; &quot;q&quot; "
                  "&#39;a&#39;</span>"));
    page.log_view()->clear();
    page.append_log(line, 20, false);
    page.append_log(QStringLiteral("[12:00:00] INFO 状态 main_menu -> zero_system_entry"), 20, true);
    EXPECT_EQ(page.log_view()->toPlainText().trimmed(),
              line + QStringLiteral("\n[12:00:00] INFO 状态 main_menu -> zero_system_entry"));
    EXPECT_TRUE(page.log_view()->toHtml().contains(QStringLiteral("#e4e4e7")));
}

TEST(HomePage, LogViewIsMonospacedUnderTheThemeWhileTheRestKeepsTheThemeFont) {
    ProgramFolder folder;
    ConfigManager cfg;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    const QString sheet_before = app->styleSheet();
    const QFont font_before = app->font();
    apply_theme(*app);
    {
        HomePage page(cfg);
        QTextEdit* view = page.log_view();
        view->ensurePolished();
        const QFontInfo shown(view->font());
        EXPECT_TRUE(shown.fixedPitch()) << shown.family().toStdString();
        EXPECT_TRUE(MONO_FAMILIES().contains(shown.family())) << shown.family().toStdString();
        EXPECT_EQ(view->font().pointSize(), 10);
        // The lines are laid out in the document's font, which follows the view's.
        EXPECT_EQ(QFontInfo(view->document()->defaultFont()).family(), shown.family());

        auto* caption = page.findChild<QLabel*>(QStringLiteral("caption"));
        ASSERT_NE(caption, nullptr);
        caption->ensurePolished();
        const QFontInfo theme(caption->font());
        EXPECT_FALSE(theme.fixedPitch()) << theme.family().toStdString();
#ifdef _WIN32
        // On Windows one of the list's own Windows fonts (Microsoft YaHei), where it has any
        // (a Wine prefix has none of them).
        if (test::has_any_of(FONT_FAMILIES()))
            EXPECT_TRUE(FONT_FAMILIES().contains(theme.family())) << theme.family().toStdString();
#else
        EXPECT_TRUE(theme.family().contains(QStringLiteral("Noto"), Qt::CaseInsensitive))
            << theme.family().toStdString();
#endif
    }
    app->setStyleSheet(sheet_before);
    app->setFont(font_before);
}

TEST(HomePage, QueuedLinesArriveInOrder) {
    ProgramFolder folder;
    ConfigManager cfg;
    HomePage page(cfg);
    page.log_view()->clear();
    for (int i = 0; i < 450; ++i)
        page.queue_log(QString::number(i), 20, false);
    ASSERT_TRUE(
        test::wait_until([&] { return page.log_view()->toPlainText().endsWith(QStringLiteral("449")); }));
    const QStringList lines = page.log_view()->toPlainText().trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 450);
    for (int i = 0; i < 450; ++i)
        EXPECT_EQ(lines.at(i), QString::number(i));
}

// Hours of farming must not grow the window without bound: past its cap the view drops
// its oldest lines in one go, whichever way new lines come, and keeps the newest.
TEST(HomePage, LogViewDropsItsOldestLinesPastItsCap) {
    ProgramFolder folder;
    ConfigManager cfg;
    HomePage page(cfg);
    QTextDocument* doc = page.log_view()->document();
    page.log_view()->clear();
    // Filled to the cap in one insertion; line by line would take long.
    QStringList old;
    for (int i = 0; i < HomePage::kLogViewLines; ++i)
        old << QStringLiteral("old %1").arg(i);
    QTextCursor(doc).insertText(old.join(QLatin1Char('\n')));
    ASSERT_EQ(doc->blockCount(), HomePage::kLogViewLines);

    page.append_log(QStringLiteral("new 0"), 20, false);
    const int kept = HomePage::kLogViewLines + 1 - HomePage::kLogViewTrim;
    EXPECT_EQ(doc->blockCount(), kept);
    EXPECT_EQ(doc->firstBlock().text(), QStringLiteral("old %1").arg(HomePage::kLogViewTrim));
    EXPECT_EQ(doc->lastBlock().text(), QStringLiteral("new 0"));

    // Below the cap again, queued lines are only added.
    page.queue_log(QStringLiteral("new 1"), 30, false);
    ASSERT_TRUE(test::wait_until([&] { return doc->lastBlock().text() == QStringLiteral("new 1"); }));
    EXPECT_EQ(doc->blockCount(), kept + 1);
    EXPECT_EQ(doc->firstBlock().text(), QStringLiteral("old %1").arg(HomePage::kLogViewTrim));
}

}  // namespace
}  // namespace kestrow::gui
