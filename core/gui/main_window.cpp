#include "core/gui/main_window.h"

#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QIcon>

#include <filesystem>

#include "core/config/config_manager.h"
#include "core/config/paths.h"
#include "core/config/settings_table.h"
#include "core/engine/automation_worker.h"
#include "core/gui/hotkey_bridge.h"
#include "core/gui/log_bridge.h"
#include "core/gui/pages/debug_page.h"
#include "core/gui/pages/home_page.h"
#include "core/gui/pages/pixel_debug_tab.h"
#include "core/gui/pages/settings_page.h"
#include "core/gui/pages/templates_tab.h"
#include "core/gui/widgets/icons.h"
#include "core/gui/widgets/info_bar.h"
#include "core/log/log.h"
#include "core/notify/run_end_notifier.h"

#ifndef KESTROW_GROUP_NUMBER
#define KESTROW_GROUP_NUMBER "0"
#endif

namespace kestrow::gui {

namespace {

// Owned here rather than by a window: a worker that outlived its window must not be
// destroyed while its thread runs.
std::unique_ptr<AutomationWorker>& orphan() {
    static std::unique_ptr<AutomationWorker> worker;
    return worker;
}

constexpr const char* kBuiltInIcon = ":/kestrow/app_icon.png";

bool folder_empty(const std::filesystem::path& dir) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return true;
    return std::filesystem::directory_iterator(dir, ec) == std::filesystem::directory_iterator();
}

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : MainWindow([](ConfigManager& cfg) { return new AutomationWorker(cfg); }, parent) {}

MainWindow::MainWindow(WorkerFactory factory, QWidget* parent)
    : NavigationWindow(parent), factory_(std::move(factory)) {
    cfg_ = std::make_unique<ConfigManager>();
    const bool loaded_at_start = !cfg_->last_error();

    home_ = new HomePage(*cfg_, this);
    settings_ = new SettingsPage(*cfg_, this);
    debug_ = new DebugPage(*cfg_, this);
    // A document that did not load leaves the pages showing defaults; the Settings
    // page writes none of them until a reload brings the operator's document back.
    if (!loaded_at_start) settings_->hold_saves();
    add_page(home_, plain_icon(Icon::Play), QStringLiteral("运行"));
    add_page(debug_, plain_icon(Icon::DeveloperTools), QStringLiteral("调试"));
    add_page(settings_, plain_icon(Icon::Settings), QStringLiteral("设置"));
    show_page(home_);

    setWindowTitle(QString::fromUtf8(WINDOW_TITLE.data(), static_cast<int>(WINDOW_TITLE.size())));
    // An icon beside the program replaces the one compiled in.
    const auto icon = QString::fromStdString(path_to_utf8(ICON_PATH()));
    setWindowIcon(QIcon(QFileInfo::exists(icon) ? icon : QString::fromLatin1(kBuiltInIcon)));
    resize(1180, 820);
    // The webhook is read at each run's end, so a change on the Settings page applies
    // to the next notice without a restart.
    notifier_ = notify::make_run_end_notifier(this, [this] {
        return settings::value<std::string>(*cfg_->data(), settings::keys::NOTIFY_WEBHOOK_URL,
                                            settings::Reader::Notifier);
    });

    connect(home_, &HomePage::startRequested, this, &MainWindow::start_run);
    connect(home_, &HomePage::pauseRequested, this, &MainWindow::toggle_pause);
    connect(home_, &HomePage::stopRequested, this, &MainWindow::stop_run);
    connect(home_, &HomePage::methodsChanged, settings_, &SettingsPage::sync_methods);
    connect(settings_, &SettingsPage::saved, this, &MainWindow::on_settings_saved);
    connect(debug_, &DebugPage::documentReloaded, this, &MainWindow::on_document_reloaded);

    install_log_view();
    register_hotkeys();
}

MainWindow::~MainWindow() {
    // Teardown in the order of use: every thread that reads the manager or logs ends
    // (or, for a worker that will not stop, is cut off) before the log view's sink is
    // detached, and both before the manager, a member, is destroyed. The pages are
    // children and go last, after the manager: the Debug page's grabber thread must
    // not outlive it.
    debug_->pixel_tab()->finish_capture();
    debug_->templates_tab()->finish_work();
    release_worker();
    if (log_handler_) detach_line_sink(log_handler_);
}

void MainWindow::install_log_view() {
    log_handler_ = std::make_shared<QtLogHandler>();
    connect(log_handler_->log_signals(), &LogSignals::message, home_, &HomePage::queue_log);
    const auto path = install_logging(log_handler_);
    log_info("GUI 启动完成 | 配置: [{}] ({} 个模板)", cfg_->profile(), cfg_->template_count());
    log_info("日志文件: {}", path ? path_to_utf8(*path) : std::string());
    log_info("运行说明：本软件免费，交流群{}，如您购买了请投诉店家", KESTROW_GROUP_NUMBER);
    if (auto error = cfg_->last_error()) log_error("{}", error->message);
}

void MainWindow::register_hotkeys() {
    hotkeys_ = new HotkeyBridge(this);
    connect(hotkeys_, &HotkeyBridge::start, this, &MainWindow::start_run);
    connect(hotkeys_, &HotkeyBridge::stop, this, &MainWindow::stop_run);
    connect(hotkeys_, &HotkeyBridge::pause, this, &MainWindow::toggle_pause);
    std::string error;
    if (hotkeys_->register_keys(error))
        log_info("热键已注册 F6=开始 F8=停止 F9=暂停");
    else
        log_warning("热键注册失败({})，请以管理员身份运行", error);
}

void MainWindow::start_run() {
    if (worker_ && worker_->isRunning()) return;
    if (!cfg_->reload()) {
        if (auto error = cfg_->last_error()) log_error("{}", error->message);
        return;
    }
    on_document_reloaded();
    if (folder_empty(cfg_->profile_dir())) {
        InfoBar::warning(
            this, QStringLiteral("模板缺失"),
            QStringLiteral("[%1] 模板目录为空，仍尝试运行").arg(QString::fromStdString(cfg_->profile())),
            4000, InfoBar::Position::Top);
    }
    if (worker_) {
        worker_->wait();  // finished already; this only lets its thread wind down
        worker_.reset();
    }
    worker_.reset(factory_(*cfg_));
    connect(worker_.get(), &AutomationWorker::stats_changed, home_, &HomePage::set_stats);
    connect(worker_.get(), &AutomationWorker::notify, this, &MainWindow::on_notify);
    connect(worker_.get(), &AutomationWorker::run_ended, this, &MainWindow::on_run_ended);
    // Each worker's finished is tied to that worker: a finished that arrives after a
    // newer run started (queued behind an F6) must not wait on the newer worker.
    // Workers are told apart by a serial number, not by address: a new worker is often
    // made at the address the old one had.
    const quint64 serial = ++worker_serial_;
    connect(worker_.get(), &QThread::finished, this, [this, serial] { on_worker_finished(serial); });
    home_->set_stats({});
    home_->set_running_ui(true, false);
    home_->start_timer();
    worker_->start();
}

void MainWindow::stop_run() {
    if (!worker_ || !worker_->isRunning()) return;
    home_->set_status(QStringLiteral("停止中…"), QStringLiteral("#f39c12"));
    worker_->request_stop();
}

void MainWindow::toggle_pause() {
    if (!worker_ || !worker_->isRunning()) return;
    const bool paused = !worker_->is_paused();
    worker_->set_paused(paused);
    home_->set_running_ui(true, paused);
    if (paused)
        log_warning("用户暂停");
    else
        log_warning("继续运行");
}

void MainWindow::on_worker_finished(quint64 serial) {
    // Only the current worker's end returns the page to idle. A finished queued behind a
    // newer start comes from a worker already replaced (and destroyed), so it is dropped.
    if (!worker_ || serial != worker_serial_) return;
    // finished is emitted while the thread is still winding down; once this returns the
    // worker is no longer running, so the next start makes a new one.
    worker_->wait();
    home_->stop_timer();
    home_->set_running_ui(false, false);
}

void MainWindow::on_notify(const QString& msg) {
    log_info("通知: 找到目标Buff - {}", msg.toStdString());
    InfoBar::success(this, QStringLiteral("找到目标Buff"), msg, 10000, InfoBar::Position::BottomRight);
}

void MainWindow::on_run_ended(const QString& event, const QString& text) {
    notifier_->notify(notify::notice_now(event, text));
}

void MainWindow::on_document_reloaded() {
    settings_->show_document();
    home_->refresh_quick();
}

void MainWindow::on_settings_saved() {
    home_->refresh_quick();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (worker_ && worker_->isRunning()) {
        worker_->request_stop();
        worker_->wait(QDeadlineTimer(kCloseWaitMs));
    }
    release_worker();
    NavigationWindow::closeEvent(event);
}

void MainWindow::release_worker() {
    if (!worker_ || !worker_->isRunning()) return;
    // Still running after the wait: cut it off from the pages, so no late signal reaches
    // a page that is about to go, and keep it alive until the process ends.
    worker_->disconnect(this);
    worker_->disconnect(home_);
    worker_->request_stop();
    // An earlier window's worker that is still running is never destroyed either.
    if (orphan() && orphan()->isRunning()) (void)orphan().release();
    orphan() = std::move(worker_);
}

AutomationWorker* MainWindow::orphaned_worker() {
    return orphan().get();
}

}  // namespace kestrow::gui
