// The main window: start-up lines, hotkeys through the bridge, the run commands in
// every state, notices as bars, and closing while a worker will not stop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <atomic>
#include <fstream>
#include <thread>

#include "core/config/config_manager.h"
#include "core/engine/automation_worker.h"
#include "core/gui/hotkey_bridge.h"
#include "core/gui/main_window.h"
#include "core/gui/pages/debug_page.h"
#include "core/gui/pages/frame_grabber.h"
#include "core/gui/pages/home_page.h"
#include "core/gui/pages/pixel_debug_tab.h"
#include "core/gui/pages/settings_page.h"
#include "core/gui/pages/stat_card.h"
#include "core/gui/widgets/info_bar.h"
#include "core/gui/widgets/segmented_control.h"
#include "core/gui/widgets/switch_button.h"
#include "core/notify/notifier.h"
#include "core/notify/taskbar_alert.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/fake_platform.h"
#include "tests/support/log_capture.h"

namespace kestrow::gui {
namespace {

using test::LogCapture;
using test::ProgramFolder;
using test::wait_until;

// A worker without a game: it idles until asked to stop (or, when stubborn, until the
// test lets it go).
class ScriptedWorker : public AutomationWorker {
  public:
    explicit ScriptedWorker(bool stubborn)
        : AutomationWorker(std::make_shared<Document>(), nullptr), stubborn_(stubborn) {}
    std::atomic<bool> release{false};
    void report(const QVariantMap& stats) { emit stats_changed(stats); }

  protected:
    void run() override {
        while (!release.load() && !(stop_requested() && !stubborn_))
            msleep(2);
    }

  private:
    bool stubborn_;
};

// The OS layer's hotkeys, caught so the test can press them from a thread of its own.
class HotkeyPlatform : public test::FakePlatform {
  public:
    std::function<void(platform::Hotkey)> on_key;
    bool refuse = false;     // F6 fails: nothing is registered
    bool refuse_f8 = false;  // F8 fails: F6 stays registered
    std::unique_ptr<platform::HotkeyRegistration> register_hotkeys(std::function<void(platform::Hotkey)> cb,
                                                                   std::string& error) override {
        if (refuse) {
            error = "BadAccess: F6 grabbed by another client";
            return nullptr;
        }
        if (refuse_f8) error = "F8 is already grabbed by another X client";
        on_key = std::move(cb);
        return std::make_unique<platform::HotkeyRegistration>();
    }
};

class MainWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        previous_ = platform::install(hotkeys_);
        folder_ = std::make_unique<ProgramFolder>();
    }
    void TearDown() override {
        window_.reset();
        folder_.reset();
        platform::install(previous_);
    }
    // The window over a program folder with one template, so its runs may start.
    MainWindow& make_window(bool stubborn = false) {
        window_ = std::make_unique<MainWindow>([this, stubborn](ConfigManager&) {
            last_ = new ScriptedWorker(stubborn);
            ++made_;
            return last_;
        });
        std::filesystem::create_directories(template_dir());
        std::ofstream(template_dir() / "main_menu.png") << "x";
        return *window_;
    }
    std::filesystem::path template_dir() const { return folder_->path() / "templates" / "templates_cn"; }
    std::vector<InfoBar*> bars() const {
        std::vector<InfoBar*> shown;
        for (auto* bar : window_->findChildren<InfoBar*>())
            if (!bar->isHidden()) shown.push_back(bar);
        return shown;
    }
    std::string log_file() const {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(folder_->path() / "logs"))
            text += test::read_text(entry.path());
        return text;
    }

    std::shared_ptr<HotkeyPlatform> hotkeys_ = std::make_shared<HotkeyPlatform>();
    std::shared_ptr<platform::Platform> previous_;
    std::unique_ptr<ProgramFolder> folder_;
    std::unique_ptr<MainWindow> window_;
    ScriptedWorker* last_ = nullptr;
    int made_ = 0;  // workers made; a new one may reuse a freed one's address
};

TEST_F(MainWindowTest, StartUpLogsItsLinesAndRegistersTheHotkeys) {
    auto& window = make_window();
    const std::string text = log_file();
    EXPECT_NE(text.find("INFO GUI 启动完成 | 配置: [templates_cn] (0 个模板)"), std::string::npos) << text;
    EXPECT_NE(text.find("INFO 日志文件: " + (folder_->path() / "logs").string()), std::string::npos);
    EXPECT_NE(text.find("INFO 运行说明：本软件免费，交流群"), std::string::npos);
    EXPECT_NE(text.find("，如您购买了请投诉店家"), std::string::npos);
    EXPECT_NE(text.find("INFO 热键已注册 F6=开始 F8=停止 F9=暂停"), std::string::npos);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Kestrow v2.4 - 零式系统自动刷取"));
    EXPECT_EQ(window.size(), QSize(1180, 820));
    EXPECT_EQ(window.current_page(), window.home());
}

TEST_F(MainWindowTest, HotkeysFromTheirOwnThreadDriveTheRun) {
    auto& window = make_window();
    std::thread([&] { hotkeys_->on_key(platform::Hotkey::F6); }).join();
    ASSERT_TRUE(wait_until([&] { return window.worker() && window.worker()->isRunning(); }));
    std::thread([&] { hotkeys_->on_key(platform::Hotkey::F9); }).join();
    ASSERT_TRUE(wait_until([&] { return window.worker()->is_paused(); }));
    std::thread([&] { hotkeys_->on_key(platform::Hotkey::F8); }).join();
    ASSERT_TRUE(wait_until([&] { return window.home()->start_button()->isEnabled(); }));
    EXPECT_EQ(window.home()->pause_button()->text(), QStringLiteral("暂停 (F9)"));
}

TEST_F(MainWindowTest, FailedRegistrationWarnsAndTheButtonsStillWork) {
    hotkeys_->refuse = true;
    auto& window = make_window();
    EXPECT_NE(
        log_file().find("WARNING 热键注册失败(BadAccess: F6 grabbed by another client)，请以管理员身份运行"),
        std::string::npos);
    window.home()->start_button()->click();
    ASSERT_TRUE(window.worker() && window.worker()->isRunning());
    window.home()->pause_button()->click();
    EXPECT_TRUE(window.worker()->is_paused());
    window.home()->stop_button()->click();
    ASSERT_TRUE(wait_until([&] { return window.home()->start_button()->isEnabled(); }));
}

TEST_F(MainWindowTest, PartlyFailedRegistrationWarnsAndKeepsTheKeysRegisteredBeforeTheFailure) {
    hotkeys_->refuse_f8 = true;
    auto& window = make_window();
    const std::string text = log_file();
    EXPECT_NE(
        text.find("WARNING 热键注册失败(F8 is already grabbed by another X client)，请以管理员身份运行"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("热键已注册"), std::string::npos);
    std::thread([&] { hotkeys_->on_key(platform::Hotkey::F6); }).join();
    ASSERT_TRUE(wait_until([&] { return window.worker() && window.worker()->isRunning(); }));
    window.home()->stop_button()->click();
    ASSERT_TRUE(wait_until([&] { return window.home()->start_button()->isEnabled(); }));
}

// Every cell of the run control's table: the state before, the command, what follows.
TEST_F(MainWindowTest, RunCommandsInEveryState) {
    auto& window = make_window();
    auto* home = window.home();
    LogCapture log;  // after the window: installing its logging replaces every sink

    // idle: pause and stop are ignored and log nothing.
    window.toggle_pause();
    window.stop_run();
    EXPECT_EQ(window.worker(), nullptr);
    EXPECT_TRUE(log.messages().empty());

    // idle -> running.
    home->set_stats({{"runs", 5}});
    window.start_run();
    auto* first = window.worker();
    ASSERT_TRUE(first && first->isRunning());
    EXPECT_EQ(home->stat_card("runs")->value(), QStringLiteral("0"));
    EXPECT_EQ(home->status_label()->text(), QStringLiteral("运行中"));

    // running: start ignored.
    window.start_run();
    EXPECT_EQ(window.worker(), first);

    // running -> paused -> running.
    window.toggle_pause();
    EXPECT_TRUE(first->is_paused());
    EXPECT_EQ(home->status_label()->text(), QStringLiteral("已暂停"));
    EXPECT_EQ(home->pause_button()->text(), QStringLiteral("继续 (F9)"));
    EXPECT_TRUE(log.contains("WARNING 用户暂停"));
    window.start_run();
    EXPECT_EQ(window.worker(), first);
    window.toggle_pause();
    EXPECT_FALSE(first->is_paused());
    EXPECT_TRUE(log.contains("WARNING 继续运行"));

    // paused -> stopping -> idle once the worker has finished.
    window.toggle_pause();
    window.stop_run();
    EXPECT_TRUE(first->stop_requested());
    EXPECT_EQ(home->status_label()->text(), QStringLiteral("停止中…"));
    ASSERT_TRUE(wait_until([&] { return home->start_button()->isEnabled(); }));
    EXPECT_EQ(home->status_label()->text(), QStringLiteral("已停止"));
    EXPECT_EQ(home->pause_button()->text(), QStringLiteral("暂停 (F9)"));
}

TEST_F(MainWindowTest, StoppingStateWithAWorkerThatTakesItsTime) {
    auto& window = make_window(/*stubborn=*/true);
    auto* home = window.home();
    window.start_run();
    auto* worker = last_;
    window.stop_run();
    EXPECT_EQ(home->status_label()->text(), QStringLiteral("停止中…"));
    window.toggle_pause();
    EXPECT_TRUE(worker->is_paused());
    EXPECT_EQ(home->status_label()->text(), QStringLiteral("已暂停"));
    window.toggle_pause();
    EXPECT_EQ(home->status_label()->text(), QStringLiteral("运行中"));
    window.stop_run();
    EXPECT_EQ(home->status_label()->text(), QStringLiteral("停止中…"));
    EXPECT_TRUE(worker->stop_requested());
    window.start_run();
    EXPECT_EQ(window.worker(), worker);

    // The worker finishes by itself -> idle; a new start makes a new worker.
    worker->release = true;
    ASSERT_TRUE(wait_until([&] { return home->start_button()->isEnabled(); }));
    EXPECT_EQ(home->status_label()->text(), QStringLiteral("已停止"));
    EXPECT_EQ(home->pause_button()->text(), QStringLiteral("暂停 (F9)"));
    window.start_run();
    ASSERT_EQ(made_, 2);
    last_->release = true;
    ASSERT_TRUE(wait_until([&] { return home->start_button()->isEnabled(); }));
}

// Nothing could be recognised: the run is refused with one line, and the page stays
// idle (no "运行中").
TEST_F(MainWindowTest, EmptyTemplateFolderRefusesTheStart) {
    auto& window = make_window();
    std::filesystem::remove_all(template_dir());
    LogCapture log;
    window.start_run();
    auto found = bars();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->kind(), InfoBar::Kind::Warning);
    EXPECT_EQ(found[0]->title(), QStringLiteral("模板缺失"));
    EXPECT_EQ(found[0]->text(), QStringLiteral("[templates_cn] 模板目录为空，无法开始运行"));
    EXPECT_EQ(found[0]->duration(), 4000);
    EXPECT_EQ(found[0]->position(), InfoBar::Position::Top);
    EXPECT_EQ(made_, 0) << "no worker was made";
    EXPECT_EQ(log.count("ERROR [templates_cn] 模板目录为空，无法开始运行"), 1u);
    EXPECT_TRUE(window.home()->start_button()->isEnabled());
    EXPECT_EQ(window.home()->status_label()->text(), QStringLiteral("已停止"));

    // With a template the run starts without a bar.
    found[0]->close();
    ASSERT_TRUE(wait_until([&] { return bars().empty(); }));
    std::filesystem::create_directories(template_dir());
    std::ofstream(template_dir() / "main_menu.png") << "x";
    window.start_run();
    EXPECT_TRUE(bars().empty());
    window.stop_run();
    ASSERT_TRUE(wait_until([&] { return window.home()->start_button()->isEnabled(); }));
}

TEST_F(MainWindowTest, NoticeShowsASuccessBarAndALine) {
    auto& window = make_window();
    LogCapture log;
    window.on_notify(QStringLiteral("<攻击力提升>"));
    EXPECT_TRUE(log.contains("INFO 通知: 找到目标Buff - <攻击力提升>"));
    auto found = bars();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->kind(), InfoBar::Kind::Success);
    EXPECT_EQ(found[0]->title(), QStringLiteral("找到目标Buff"));
    EXPECT_EQ(found[0]->text(), QStringLiteral("<攻击力提升>"));
    EXPECT_EQ(found[0]->duration(), 10000);
    EXPECT_EQ(found[0]->position(), InfoBar::Position::BottomRight);
}

// A channel that records what the notifier hands it.
class RecordingChannel : public notify::NotificationChannel {
  public:
    explicit RecordingChannel(std::vector<notify::RunEndNotice>& seen) : seen_(seen) {}
    void deliver(const notify::RunEndNotice& notice) override { seen_.push_back(notice); }

  private:
    std::vector<notify::RunEndNotice>& seen_;
};

// A run that ends by itself reaches the operator outside the window: every channel of
// the notifier, the taskbar alert on this window, and the webhook as the current
// document names it.
TEST_F(MainWindowTest, ARunThatEndsByItselfNotifiesOutsideTheWindow) {
    // No desktop session in the test: the desktop channel reports that it has no bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrow-test-bus");
    auto& window = make_window();
    std::vector<notify::RunEndNotice> seen;
    window.notifier().add(std::make_unique<RecordingChannel>(seen));
    std::vector<QWidget*> alerted;
    auto* alert = window.notifier().find<notify::TaskbarAlert>();
    ASSERT_NE(alert, nullptr);
    alert->set_alert_function([&](QWidget* w) { alerted.push_back(w); });
    window.start_run();
    // Set after the start's reload: the webhook is read from the current document.
    window.cfg().data()->set({"notify", "webhook_url"}, "ftp://example.org/hook");
    LogCapture log;
    emit last_->run_ended(QStringLiteral("stuck"), QStringLiteral("画面 180 秒无变化"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].event, QStringLiteral("stuck"));
    EXPECT_EQ(seen[0].text, QStringLiteral("画面 180 秒无变化"));
    EXPECT_TRUE(seen[0].time.isValid());
    EXPECT_EQ(alerted, std::vector<QWidget*>{&window});
#ifndef _WIN32
    // No desktop session here: the desktop channel reports that it could not deliver.
    // (Windows' desktop channel needs no session bus, and delivers.)
    EXPECT_TRUE(wait_until([&] { return log.contains("WARNING 桌面通知"); }, 5000));
#endif
    EXPECT_TRUE(wait_until([&] { return log.contains("WARNING Webhook 地址无效"); }, 5000));
    window.stop_run();
    ASSERT_TRUE(wait_until([&] { return window.home()->start_button()->isEnabled(); }));
}

// Only the chosen events notify: a run's end that the document leaves out reaches no
// channel, and the notices that go out carry the counters.
TEST_F(MainWindowTest, OnlyTheChosenEventsNotify) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrow-test-bus");
    auto& window = make_window();
    std::vector<notify::RunEndNotice> seen;
    window.notifier().add(std::make_unique<RecordingChannel>(seen));
    window.notifier().find<notify::TaskbarAlert>()->set_alert_function([](QWidget*) {});
    window.start_run();
    window.cfg().data()->set({"notify", "events"}, Json{"stuck"});
    emit last_->run_ended(QStringLiteral("finished"), QStringLiteral("已完成 3 轮"));
    EXPECT_TRUE(seen.empty());
    emit last_->run_event(QStringLiteral("restarted"), QStringLiteral("已重启应用 com.example.game"));
    EXPECT_TRUE(seen.empty());
    emit last_->run_ended(QStringLiteral("stuck"), QStringLiteral("卡住"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].stats.contains(QStringLiteral("runs")));
    EXPECT_GE(seen[0].run_seconds, 0);
    window.cfg().data()->set({"notify", "events"}, Json{"restarted"});
    emit last_->run_event(QStringLiteral("restarted"), QStringLiteral("已重启应用 com.example.game"));
    EXPECT_EQ(seen.size(), 2u);
    window.stop_run();
    ASSERT_TRUE(wait_until([&] { return window.home()->start_button()->isEnabled(); }));
}

TEST_F(MainWindowTest, TheTestButtonSendsThroughEveryChannelAndShowsTheAnswers) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrow-test-bus");
    auto& window = make_window();
    std::vector<notify::RunEndNotice> seen;
    window.notifier().add(std::make_unique<RecordingChannel>(seen));
    window.notifier().find<notify::TaskbarAlert>()->set_alert_function([](QWidget*) {});
    window.settings()->test_notify_button()->click();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].event, QStringLiteral("test"));
    const QString shown = window.settings()->test_result()->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("任务栏闪烁: 已发送"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Webhook: 未设置可用的地址"))) << shown.toStdString();
}

TEST_F(MainWindowTest, TheDailyStartStartsOnceWithinItsMinutesAndKeepsTheMachineAwakeMeanwhile) {
    auto& window = make_window();
    window.cfg().data()->set({"schedule", "start_at"}, "07:30");
    ASSERT_TRUE(window.cfg().save());  // a start reloads the document
    const QDate day(2026, 12, 15);
    window.check_schedule(QDateTime(day, QTime(7, 29, 40)));
    EXPECT_EQ(made_, 0);
    EXPECT_TRUE(window.schedule_guard_held());
    LogCapture log;
    window.check_schedule(QDateTime(day, QTime(7, 30, 10)));
    EXPECT_EQ(made_, 1);
    EXPECT_TRUE(log.contains("INFO 定时开始运行 (07:30)"));
    window.stop_run();
    ASSERT_TRUE(wait_until([&] { return window.home()->start_button()->isEnabled(); }));
    // Once a day: the same day does not start again.
    window.check_schedule(QDateTime(day, QTime(7, 31, 0)));
    EXPECT_EQ(made_, 1);
    // A machine that comes back hours late does not start out of the blue.
    window.check_schedule(QDateTime(day.addDays(1), QTime(9, 0, 0)));
    EXPECT_EQ(made_, 1);
    window.check_schedule(QDateTime(day.addDays(2), QTime(7, 35, 0)));
    EXPECT_EQ(made_, 2);
    window.stop_run();
    ASSERT_TRUE(wait_until([&] { return window.home()->start_button()->isEnabled(); }));
    // No schedule: the guard is let go.
    window.cfg().data()->set({"schedule", "start_at"}, "");
    ASSERT_TRUE(window.cfg().save());
    window.check_schedule(QDateTime(day.addDays(3), QTime(7, 30, 0)));
    EXPECT_FALSE(window.schedule_guard_held());
    EXPECT_EQ(made_, 2);
}

TEST_F(MainWindowTest, TheDiagnosticBundleHoldsThisStartsLogAndNoSecret) {
    auto& window = make_window();
    window.cfg().data()->set({"notify", "webhook_url"}, "https://hooks.example.net/s3cr3t");
    ASSERT_TRUE(window.cfg().save());
    const auto file = window.export_diagnostics();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->parent_path(), folder_->path() / "debug");
    const std::string bytes = test::read_text(*file);
    EXPECT_EQ(bytes.rfind("PK", 0), 0u);
    EXPECT_NE(bytes.find("logs/kestrow_"), std::string::npos);
    EXPECT_NE(bytes.find("version.txt"), std::string::npos);
    EXPECT_EQ(bytes.find("s3cr3t"), std::string::npos);
    auto found = bars();
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back()->title(), QStringLiteral("诊断包已导出"));
}

TEST_F(MainWindowTest, SettingsSavedRefreshesTheQuickSwitches) {
    auto& window = make_window();
    window.cfg().data()->set({"template_profile"}, "templates_global");
    emit window.settings()->saved();
    EXPECT_EQ(window.home()->server_switch()->value(), QStringLiteral("templates_global"));
}

// The old worker's finished is still queued when F6 starts the next run: handling it
// must neither wait on the new, endless run nor return the page to idle.
TEST_F(MainWindowTest, ALateFinishedOfTheOldWorkerLeavesTheNewRunAlone) {
    auto& window = make_window();
    window.start_run();
    auto* first = last_;
    window.stop_run();
    ASSERT_TRUE(first->wait(10000));  // ended; its finished waits in the queue
    window.start_run();
    auto* second = last_;
    ASSERT_EQ(made_, 2);
    ASSERT_TRUE(second->isRunning());

    // Were the late finished to wait on the new run, this guard ends the wait so the
    // test fails instead of hanging.
    std::atomic<bool> handled{false};
    std::thread guard([&] {
        for (int i = 0; i < 500 && !handled.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!handled.load()) second->request_stop();
    });
    QCoreApplication::processEvents();
    handled.store(true);
    guard.join();

    EXPECT_TRUE(second->isRunning()) << "the late finished waited on the new run";
    EXPECT_FALSE(window.home()->start_button()->isEnabled()) << "the page went idle during the new run";
    window.stop_run();
    ASSERT_TRUE(wait_until([&] { return window.home()->start_button()->isEnabled(); }));
}

// A config.json that did not load at start-up (a trailing comma) leaves the pages with
// defaults. Once the operator has fixed the file and a start reloaded it, a change on
// the Settings page writes the operator's settings, not the defaults the page showed.
class BrokenStartUp : public MainWindowTest, public testing::WithParamInterface<const char*> {};

TEST_P(BrokenStartUp, AReloadBringsTheOperatorsSettingsBackToEveryPage) {
    const std::string how = GetParam();
    const auto path = folder_->path() / "config.json";
    Json good = folder_->config();
    good["template_profile"] = "templates_global";
    good["game"]["input_backend"] = "sendinput";
    good["ocr"]["keyword"] = "攻击力提升";
    good["timing"]["post_click_wait"] = 0.7;
    good["click_points"]["codex_first"] = Json::array({411, 522});
    good["room_priority"] = Json::array({"room_elite", "room_battle", "room_rest", "room_event"});
    std::string broken = dump_document(good);
    broken.insert(broken.rfind('}'), ",");
    std::ofstream(path, std::ios::binary) << broken;

    LogCapture log;
    auto& window = make_window();
    ASSERT_TRUE(window.cfg().last_error().has_value());
    window.settings()->switch_of("game.prevent_lock")->toggle();  // nothing loaded: nothing written
    EXPECT_EQ(test::read_text(path), broken);

    std::ofstream(path, std::ios::binary | std::ios::trunc) << dump_document(good);
    if (how == std::string("start")) {
        window.start_run();
        window.stop_run();
        ASSERT_TRUE(wait_until([&] { return window.home()->start_button()->isEnabled(); }));
    } else {
        window.debug()->pixel_tab()->capture();
        ASSERT_TRUE(wait_until([&] {
            auto* grabber = window.debug()->pixel_tab()->grabber();
            return grabber && grabber->isFinished();
        }));
    }
    EXPECT_EQ(window.settings()->ocr_box("keyword")->text(), QStringLiteral("攻击力提升"));
    EXPECT_EQ(window.home()->server_switch()->value(), QStringLiteral("templates_global"));

    window.settings()->switch_of("debug.keep_mouse")->toggle();
    const Json saved = folder_->config();
    EXPECT_EQ(saved["debug"]["keep_mouse"], true);
    for (const auto& key : std::vector<KeyPath>{{"template_profile"},
                                                {"game", "input_backend"},
                                                {"game", "prevent_lock"},
                                                {"ocr", "keyword"},
                                                {"timing", "post_click_wait"},
                                                {"click_points", "codex_first"},
                                                {"room_priority"}}) {
        Json expected = good, actual = saved;
        for (const auto& step : key) {
            expected = expected[step];
            actual = actual[step];
        }
        EXPECT_EQ(actual, expected) << key_path_text(key);
    }
}

INSTANTIATE_TEST_SUITE_P(ReloadBy, BrokenStartUp, testing::Values("start", "debug_capture"));

// A capture whose reload fails does not go on with the document of before.
TEST_F(MainWindowTest, ADebugCaptureAfterAFailedReloadDoesNotGoOn) {
    auto& window = make_window();
    std::ofstream(folder_->path() / "config.json", std::ios::trunc) << "{\"game\": {},}";
    LogCapture log;
    auto* tab = window.debug()->pixel_tab();
    tab->capture();
    EXPECT_EQ(tab->grabber(), nullptr);
    EXPECT_TRUE(tab->capture_button()->isEnabled());
    EXPECT_EQ(tab->result_label()->text(), QStringLiteral("配置载入失败，未捕获"));
    EXPECT_TRUE(log.contains("ERROR 调试像素点: 配置载入失败，未捕获"));
}

TEST_F(MainWindowTest, ClosingWhileTheWorkerWillNotStop) {
    auto& window = make_window(/*stubborn=*/true);
    window.show();
    window.start_run();
    auto* worker = last_;
    ASSERT_TRUE(worker->isRunning());
    window.close();
    // The window went; the worker was kept alive, cut off from the pages.
    EXPECT_FALSE(window.isVisible());
    ASSERT_EQ(MainWindow::orphaned_worker(), worker);
    EXPECT_TRUE(worker->stop_requested());
    window_.reset();
    worker->report({{"runs", 1}});  // a late signal reaches no freed page
    QCoreApplication::processEvents();
    worker->release = true;
    EXPECT_TRUE(worker->wait(10000));
}

}  // namespace
}  // namespace kestrow::gui
