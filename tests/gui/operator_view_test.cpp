// The operator's view on the Run page and the Settings page: the elapsed time that
// stands still while paused, the season reroll's cards, the log's filter, search and
// menu, the run history's chart and table, and the Settings page's stop conditions,
// schedule and notification choices.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QThread>

#include "core/config/config_manager.h"
#include "core/gui/pages/history_chart.h"
#include "core/gui/pages/history_panel.h"
#include "core/gui/pages/home_page.h"
#include "core/gui/pages/log_panel.h"
#include "core/gui/pages/settings_page.h"
#include "core/gui/pages/stat_card.h"
#include "core/gui/widgets/segmented_control.h"
#include "core/gui/widgets/switch_button.h"
#include "core/history/run_history.h"
#include "tests/gui/gui_fixtures.h"

namespace kestrow::gui {
namespace {

using test::ProgramFolder;

TEST(RunPageTime, TheElapsedTimeStandsStillWhilePaused) {
    ProgramFolder folder;
    ConfigManager cfg;
    HomePage page(cfg);
    page.set_running_ui(true, false);
    page.start_timer();
    QThread::msleep(1100);
    page.set_running_ui(true, true);  // paused
    const qint64 at_pause = page.elapsed_seconds();
    EXPECT_EQ(at_pause, 1);
    QThread::msleep(1200);
    EXPECT_EQ(page.elapsed_seconds(), at_pause) << "counted while paused";
    page.set_running_ui(true, false);  // resumed
    QThread::msleep(1000);
    EXPECT_EQ(page.elapsed_seconds(), 2);
    // A new run starts from zero, not paused.
    page.start_timer();
    EXPECT_EQ(page.elapsed_seconds(), 0);
}

TEST(RunPageCards, ASeasonRerollShowsAttemptsScansAndTheResult) {
    ProgramFolder folder;
    ConfigManager cfg;
    HomePage page(cfg);
    page.show_reroll_cards(true);
    EXPECT_EQ(page.stat_card("runs")->title(), QStringLiteral("尝试次数"));
    EXPECT_EQ(page.stat_card("battles")->title(), QStringLiteral("Buff 扫描"));
    EXPECT_EQ(page.stat_card("events")->title(), QStringLiteral("结果"));
    EXPECT_EQ(page.stat_card("events")->value(), QStringLiteral("寻找中…"));
    page.set_stats({{"attempts", 4}, {"scans", 9}, {"runs", 0}, {"recoveries", 1}});
    EXPECT_EQ(page.stat_card("runs")->value(), "4");
    EXPECT_EQ(page.stat_card("battles")->value(), "9");
    EXPECT_EQ(page.stat_card("events")->value(), QStringLiteral("寻找中…"));
    EXPECT_EQ(page.stat_card("recoveries")->value(), "1");
    page.set_result(QStringLiteral("移除2张所选卡牌"));
    EXPECT_EQ(page.stat_card("events")->value(), QStringLiteral("移除2张所选卡牌"));

    // The Zero System brings the three counters back.
    page.show_reroll_cards(false);
    page.set_stats({{"runs", 2}, {"battles", 5}, {"events", 3}});
    EXPECT_EQ(page.stat_card("runs")->title(), QStringLiteral("局"));
    EXPECT_EQ(page.stat_card("events")->title(), QStringLiteral("事件"));
    EXPECT_EQ(page.stat_card("events")->value(), "3");
}

QStringList shown_lines(const HomePage& page) {
    return page.log_view()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(RunPageLog, DebugIsHiddenUnlessChosenAndChoosingShowsWhatCameBefore) {
    ProgramFolder folder;
    ConfigManager cfg;
    HomePage page(cfg);
    page.log_view()->clear();
    LogPanel* log = page.log_panel();
    log->refilter();
    page.append_log("[12:00:00] DEBUG 配置已自动保存", 10, false);
    page.append_log("[12:00:01] INFO 状态 main_menu -> codex_select", 20, true);
    page.append_log("[12:00:02] WARNING 50次未知状态", 30, false);
    page.append_log("[12:00:03] ERROR 运行错误: x", 40, false);
    EXPECT_EQ(log->min_level(), 20);
    EXPECT_EQ(shown_lines(page).size(), 3) << page.log_view()->toPlainText().toStdString();
    EXPECT_FALSE(page.log_view()->toPlainText().contains("DEBUG"));

    log->set_min_level(10);
    EXPECT_EQ(shown_lines(page).size(), 4);
    EXPECT_EQ(shown_lines(page).first(), "[12:00:00] DEBUG 配置已自动保存");
    log->set_min_level(30);
    EXPECT_EQ(shown_lines(page),
              (QStringList{"[12:00:02] WARNING 50次未知状态", "[12:00:03] ERROR 运行错误: x"}));
    // The colours stay after a refilter.
    EXPECT_TRUE(page.log_view()->toHtml().contains("#e5635f"));
    log->set_min_level(40);
    EXPECT_EQ(shown_lines(page).size(), 1);
}

TEST(RunPageLog, TheSearchShowsOnlyMatchingLinesAndNewOnesThatMatch) {
    ProgramFolder folder;
    ConfigManager cfg;
    HomePage page(cfg);
    LogPanel* log = page.log_panel();
    log->set_min_level(10);
    page.log_view()->clear();
    page.append_log("[12:00:00] INFO 状态 main_menu -> codex_select", 20, true);
    page.append_log("[12:00:01] INFO Battle #1 ended", 20, false);
    log->search_box()->setText("battle");
    EXPECT_EQ(shown_lines(page), QStringList{"[12:00:01] INFO Battle #1 ended"});
    page.append_log("[12:00:02] INFO Battle #2 ended", 20, false);
    page.append_log("[12:00:03] INFO 状态 codex_select -> main_menu", 20, true);
    EXPECT_EQ(shown_lines(page).size(), 2);
    log->search_box()->clear();
    EXPECT_EQ(shown_lines(page).size(), 4);
}

TEST(RunPageLog, TheContextMenuIsChineseAndTheButtonsAsk) {
    ProgramFolder folder;
    ConfigManager cfg;
    HomePage page(cfg);
    std::unique_ptr<QMenu> menu(page.log_panel()->make_context_menu());
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) texts << action->text();
    EXPECT_EQ(texts, (QStringList{"复制", "全选", "清空显示", "打开日志文件夹", "导出诊断包"}));
    EXPECT_FALSE(menu->actions().first()->isEnabled()) << "copy without a selection";

    QSignalSpy folder_spy(&page, &HomePage::openLogFolderRequested);
    QSignalSpy export_spy(&page, &HomePage::diagnosticsRequested);
    page.log_panel()->open_folder_button()->click();
    page.log_panel()->export_button()->click();
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("导出诊断包")) action->trigger();
    EXPECT_EQ(folder_spy.count(), 1);
    EXPECT_EQ(export_spy.count(), 2);
}

TEST(RunPageHistory, TheTableAndTheChartShowTheHistoryFile) {
    ProgramFolder folder;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 2; i >= 0; --i) {  // oldest first, as runs append
        history::RunRecord r;
        r.end = now.addSecs(-3600 * i - 60);
        r.start = r.end.addSecs(-600 * (i + 1));
        r.seconds = 600 * (i + 1);
        r.ended = i == 0 ? "run_limit" : "stopped";
        r.mission = "zero_system";
        r.runs = 10 + i;
        ASSERT_TRUE(history::append(folder.path() / "history.jsonl", r));
    }
    ConfigManager cfg;
    HomePage page(cfg);
    page.lower_switch()->set_value("history");
    emit page.lower_switch()->changed("history");
    QTableWidget* table = page.history_panel()->table();
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("达到局数"));  // newest first
    EXPECT_EQ(table->item(0, 4)->text(), "10");
    EXPECT_EQ(table->item(0, 2)->text(), "10:00");
    EXPECT_EQ(table->item(2, 2)->text(), "30:00");
    const HistoryChart* chart = page.history_panel()->chart();
    EXPECT_EQ(chart->hours()[23], 1);
    EXPECT_EQ(chart->hours()[22], 1);
    EXPECT_EQ(chart->hours()[21], 1);
    EXPECT_EQ(chart->durations(), (std::vector<qint64>{1800, 1200, 600}));
    EXPECT_EQ(format_run_length(3723), "1:02:03");
}

TEST(SettingsOperator, StopConditionsScheduleAndNotificationChoicesAreSaved) {
    ProgramFolder folder;
    ConfigManager cfg;
    SettingsPage page(cfg);
    auto edit = [&](const char* path, const char* text) {
        QLineEdit* box = page.operator_box(path);
        ASSERT_NE(box, nullptr) << path;
        box->setText(QString::fromUtf8(text));
        emit box->editingFinished();
    };
    edit("stop.max_runs", "20");
    edit("stop.max_minutes", "90.5");
    edit("stop.at", "7:05");
    edit("schedule.start_at", "23:30");
    Json saved = folder.config();
    EXPECT_EQ(saved["stop"], (Json{{"max_runs", 20}, {"max_minutes", 90.5}, {"at", "07:05"}}));
    EXPECT_EQ(saved["schedule"]["start_at"], "23:30");

    // Text a field does not take leaves what was stored.
    edit("stop.max_runs", "many");
    edit("stop.at", "25:00");
    edit("schedule.start_at", "");
    saved = folder.config();
    EXPECT_EQ(saved["stop"]["max_runs"], 20);
    EXPECT_EQ(saved["stop"]["at"], "07:05");
    EXPECT_EQ(saved["schedule"]["start_at"], "");

    page.preset_combo()->setCurrentIndex(page.preset_combo()->findData("telegram"));
    page.event_box("restarted")->setChecked(true);
    page.event_box("run_ended")->setChecked(false);
    saved = folder.config();
    EXPECT_EQ(saved["notify"]["preset"], "telegram");
    EXPECT_EQ(saved["notify"]["events"], (Json{"stuck", "restarted", "target_found"}));

    // Built again from the document, the page shows what was saved.
    SettingsPage again(cfg);
    EXPECT_EQ(again.operator_box("stop.max_minutes")->text(), "90.5");
    EXPECT_EQ(again.preset_combo()->currentData().toString(), "telegram");
    EXPECT_FALSE(again.event_box("run_ended")->isChecked());
}

TEST(SettingsOperator, TheTestButtonAsksAndShowsEachAnswer) {
    ProgramFolder folder;
    ConfigManager cfg;
    SettingsPage page(cfg);
    QSignalSpy spy(&page, &SettingsPage::testNotificationRequested);
    page.test_notify_button()->click();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(page.test_result()->text(), QStringLiteral("发送中…"));
    page.show_test_answer(QStringLiteral("桌面通知"), QStringLiteral("已发送"));
    page.show_test_answer(QStringLiteral("Webhook"), QStringLiteral("HTTP 200"));
    EXPECT_EQ(page.test_result()->text(), QStringLiteral("桌面通知: 已发送；Webhook: HTTP 200"));
}

TEST(SettingsStatusPage, TurningItOnGivesItATokenAndTheLinkShowsIt) {
    ProgramFolder folder;
    ConfigManager cfg;
    SettingsPage page(cfg);
    if (!page.status_switch()->isEnabled()) GTEST_SKIP() << "built without the status page";
    EXPECT_FALSE(page.status_switch()->isChecked());
    EXPECT_EQ(page.status_address_box()->text(), "127.0.0.1");
    EXPECT_EQ(page.status_link()->text(), QStringLiteral("未启用"));
    page.status_switch()->toggle();
    Json saved = folder.config();
    EXPECT_EQ(saved["status_page"]["enabled"], true);
    const std::string token = saved["status_page"]["token"];
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(page.status_token_box()->text().toStdString(), token);
    EXPECT_TRUE(page.status_token_box()->isReadOnly());
    EXPECT_EQ(page.status_link()->text(),
              QStringLiteral("http://127.0.0.1:8765/?token=") + QString::fromStdString(token));

    page.new_token_button()->click();
    saved = folder.config();
    EXPECT_NE(saved["status_page"]["token"], token);

    page.status_port_box()->setText("99999");
    emit page.status_port_box()->editingFinished();
    EXPECT_EQ(folder.config()["status_page"]["port"], 8765) << "a port out of range is not taken";
    page.status_port_box()->setText("9001");
    emit page.status_port_box()->editingFinished();
    EXPECT_EQ(folder.config()["status_page"]["port"], 9001);
}

}  // namespace
}  // namespace kestrow::gui
