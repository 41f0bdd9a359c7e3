#pragma once

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/gui/widgets/navigation_window.h"
#include "core/notify/run_end_notice.h"

class QTimer;

namespace kestrow {
class AutomationWorker;
class ConfigManager;
class KeepAwake;
}  // namespace kestrow

namespace kestrow::notify {
class Notifier;
}
namespace kestrow::status {
class StatusServer;
}

namespace kestrow::gui {

class DebugPage;
class HomePage;
class HotkeyBridge;
class QtLogHandler;
class SettingsPage;

// The operator's window: the three pages, logging, the hotkeys and the one worker.
class MainWindow : public NavigationWindow {
    Q_OBJECT

  public:
    // How a worker is made; tests give workers of their own.
    using WorkerFactory = std::function<AutomationWorker*(ConfigManager&)>;

    explicit MainWindow(QWidget* parent = nullptr);
    MainWindow(WorkerFactory factory, QWidget* parent = nullptr);
    ~MainWindow() override;

    void start_run();
    void stop_run();
    void toggle_pause();
    // The end of the run of the worker numbered `serial` (see worker_serial()); the end
    // of a worker that is no longer the current one changes nothing.
    void on_worker_finished(quint64 serial);
    // The number of the current worker: each start numbers its worker anew.
    quint64 worker_serial() const { return worker_serial_; }
    void on_notify(const QString& msg);
    // A run that ended by itself (a target found, a stuck game, a failed start): the
    // operator learns of it outside the window too (notifier()).
    void on_run_ended(const QString& event, const QString& text);
    void on_settings_saved();
    // A reload succeeded (a start, a Debug capture): every page shows that document.
    void on_document_reloaded();
    // "发送测试通知": a test notice through every channel, each answer shown on the
    // Settings page.
    void send_test_notification();
    // "导出诊断包": the bundle's path, or nothing when it could not be written.
    std::optional<std::filesystem::path> export_diagnostics();
    // The daily start: starts a run when the clock has reached schedule.start_at today
    // and none was started for it yet. `now` replaces the clock (tests).
    void check_schedule(const QDateTime& now);
    // Whether the keep-awake guard is held for a schedule that is waiting.
    bool schedule_guard_held() const;
    // Starts, moves or stops the status page as the document says.
    void apply_status_page();
    status::StatusServer* status_server() const { return status_server_; }

    ConfigManager& cfg() const { return *cfg_; }
    AutomationWorker* worker() const { return worker_.get(); }
    HomePage* home() const { return home_; }
    SettingsPage* settings() const { return settings_; }
    DebugPage* debug() const { return debug_; }
    HotkeyBridge* hotkey_bridge() const { return hotkeys_; }
    // The channels a run's end goes out on: desktop notification, taskbar alert, webhook.
    notify::Notifier& notifier() const { return *notifier_; }

    // How long closeEvent waits for a running worker.
    static constexpr int kCloseWaitMs = 3000;

    // A worker that had not finished when its window went: the entry waits for it or
    // ends the process without destroying it. Null when there is none.
    static AutomationWorker* orphaned_worker();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void install_log_view();
    void register_hotkeys();
    void release_worker();
    // The notice of a run's end with the run's counters, length and last frame.
    notify::RunEndNotice notice_of(const QString& event, const QString& text) const;

    WorkerFactory factory_;
    std::unique_ptr<ConfigManager> cfg_;
    std::unique_ptr<AutomationWorker> worker_;
    quint64 worker_serial_ = 0;
    HomePage* home_ = nullptr;
    SettingsPage* settings_ = nullptr;
    DebugPage* debug_ = nullptr;
    HotkeyBridge* hotkeys_ = nullptr;
    std::shared_ptr<QtLogHandler> log_handler_;
    std::unique_ptr<notify::Notifier> notifier_;
    std::optional<std::filesystem::path> log_path_;
    QTimer* schedule_timer_ = nullptr;
    QDate schedule_started_on_;  // the day the schedule last started a run
    std::unique_ptr<KeepAwake> schedule_guard_;
    status::StatusServer* status_server_ = nullptr;
    QString status_served_;  // "address:port:token" it serves, empty when off
    void make_status_server();
};

}  // namespace kestrow::gui
