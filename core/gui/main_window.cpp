#include "core/gui/main_window.h"

#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QFileInfo>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>

#include <filesystem>

#include <opencv2/imgcodecs.hpp>

#include "core/config/config_manager.h"
#include "core/config/paths.h"
#include "core/config/settings_table.h"
#include "core/diagnostics/diagnostic_bundle.h"
#include "core/engine/automation_worker.h"
#include "core/gui/hotkey_bridge.h"
#include "core/gui/log_bridge.h"
#include "core/gui/pages/debug_page.h"
#include "core/gui/pages/history_panel.h"
#include "core/gui/pages/home_page.h"
#include "core/gui/pages/log_panel.h"
#include "core/gui/pages/pixel_debug_tab.h"
#include "core/gui/pages/settings_page.h"
#include "core/gui/pages/stat_card.h"
#include "core/gui/pages/templates_tab.h"
#include "core/gui/widgets/icons.h"
#include "core/gui/widgets/info_bar.h"
#include "core/history/run_history.h"
#include "core/keepawake/keep_awake.h"
#include "core/log/log.h"
#include "core/notify/run_end_notifier.h"
#include "core/status/status_server.h"
#include "core/window/target_selection.h"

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
    notifier_ = notify::make_run_end_notifier(
        this,
        [this] {
            return settings::value<std::string>(*cfg_->data(), settings::keys::NOTIFY_WEBHOOK_URL,
                                                settings::Reader::Notifier);
        },
        [this] {
            return settings::value<std::string>(*cfg_->data(), settings::keys::NOTIFY_PRESET,
                                                settings::Reader::Notifier);
        });

    connect(home_, &HomePage::startRequested, this, &MainWindow::start_run);
    connect(home_, &HomePage::pauseRequested, this, &MainWindow::toggle_pause);
    connect(home_, &HomePage::stopRequested, this, &MainWindow::stop_run);
    connect(home_, &HomePage::methodsChanged, settings_, &SettingsPage::sync_methods);
    connect(settings_, &SettingsPage::saved, this, &MainWindow::on_settings_saved);
    connect(debug_, &DebugPage::documentReloaded, this, &MainWindow::on_document_reloaded);
    connect(settings_, &SettingsPage::testNotificationRequested, this, &MainWindow::send_test_notification);
    connect(home_, &HomePage::openLogFolderRequested, this, [] {
        std::error_code ec;
        std::filesystem::create_directories(LOGS_DIR(), ec);
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path_to_utf8(LOGS_DIR()))));
    });
    connect(home_, &HomePage::diagnosticsRequested, this, [this] { (void)export_diagnostics(); });
    // The daily start is looked at twice a minute, so a start at HH:MM comes within
    // its minute.
    schedule_timer_ = new QTimer(this);
    schedule_timer_->setInterval(30000);
    connect(schedule_timer_, &QTimer::timeout, this,
            [this] { check_schedule(QDateTime::currentDateTime()); });
    schedule_timer_->start();

    install_log_view();
    register_hotkeys();
    make_status_server();
    apply_status_page();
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
    if (schedule_guard_) schedule_guard_->disable();
    if (log_handler_) detach_line_sink(log_handler_);
}

void MainWindow::install_log_view() {
    log_handler_ = std::make_shared<QtLogHandler>();
    connect(log_handler_->log_signals(), &LogSignals::message, home_, &HomePage::queue_log);
    const auto path = install_logging(log_handler_);
    log_path_ = path;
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
        // Nothing could ever be recognised: the run is not started at all.
        const QString text =
            QStringLiteral("[%1] 模板目录为空，无法开始运行").arg(QString::fromStdString(cfg_->profile()));
        log_error("{}", text.toStdString());
        InfoBar::warning(this, QStringLiteral("模板缺失"), text, 4000, InfoBar::Position::Top);
        return;
    }
    if (worker_) {
        worker_->wait();  // finished already; this only lets its thread wind down
        worker_.reset();
    }
    worker_.reset(factory_(*cfg_));
    connect(worker_.get(), &AutomationWorker::stats_changed, home_, &HomePage::set_stats);
    connect(worker_.get(), &AutomationWorker::notify, this, &MainWindow::on_notify);
    connect(worker_.get(), &AutomationWorker::run_ended, this, &MainWindow::on_run_ended);
    // A restart of the hung game reaches the operator the same ways while the run goes on.
    connect(worker_.get(), &AutomationWorker::run_event, this, &MainWindow::on_run_ended);
    // Each worker's finished is tied to that worker: a finished that arrives after a
    // newer run started (queued behind an F6) must not wait on the newer worker.
    // Workers are told apart by a serial number, not by address: a new worker is often
    // made at the address the old one had.
    const quint64 serial = ++worker_serial_;
    connect(worker_.get(), &QThread::finished, this, [this, serial] { on_worker_finished(serial); });
    home_->show_reroll_cards(settings::value<std::string>(*cfg_->data(), settings::keys::MISSION,
                                                          settings::Reader::RunPage) == "season_reroll");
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
    if (home_->reroll_cards() && worker_->end_reason() != engine::RunEnd::TargetFound)
        home_->set_result(QStringLiteral("未找到"));
    home_->history_panel()->reload();
}

void MainWindow::on_notify(const QString& msg) {
    log_info("通知: 找到目标Buff - {}", msg.toStdString());
    home_->set_result(msg);
    InfoBar::success(this, QStringLiteral("找到目标Buff"), msg, 10000, InfoBar::Position::BottomRight);
}

notify::RunEndNotice MainWindow::notice_of(const QString& event, const QString& text) const {
    notify::RunEndNotice notice = notify::notice_now(event, text);
    notice.run_seconds = home_->elapsed_seconds();
    if (worker_) {
        notice.stats = worker_->stats_snapshot();
        const cv::Mat frame = worker_->last_frame();
        std::vector<uchar> png;
        if (!frame.empty() && cv::imencode(".png", frame, png))
            notice.frame_png =
                QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size()));
    }
    return notice;
}

void MainWindow::on_run_ended(const QString& event, const QString& text) {
    const auto chosen = settings::value<std::vector<std::string>>(
        *cfg_->data(), settings::keys::NOTIFY_EVENTS, settings::Reader::Notifier);
    QStringList keys;
    for (const auto& key : chosen)
        keys << QString::fromStdString(key);
    if (!notify::event_wanted(keys, event)) return;
    notifier_->notify(notice_of(event, text));
}

void MainWindow::send_test_notification() {
    notify::RunEndNotice notice = notice_of(QStringLiteral("test"), QStringLiteral("这是一条测试通知"));
    if (notice.stats.isEmpty())
        notice.stats = {{QStringLiteral("runs"), 0},
                        {QStringLiteral("battles"), 0},
                        {QStringLiteral("events"), 0},
                        {QStringLiteral("recoveries"), 0}};
    QPointer<SettingsPage> page = settings_;
    notifier_->test(notice, [page](const QString& channel, const QString& answer) {
        if (page) page->show_test_answer(channel, answer);
    });
}

std::optional<std::filesystem::path> MainWindow::export_diagnostics() {
    diagnostics::BundleInputs inputs;
    inputs.base_dir = BASE_DIR();
    inputs.log_file = log_path_;
    const auto file = diagnostics::write_bundle(inputs);
    if (file)
        InfoBar::success(this, QStringLiteral("诊断包已导出"), QString::fromStdString(path_to_utf8(*file)),
                         6000, InfoBar::Position::Top);
    else
        InfoBar::warning(this, QStringLiteral("导出失败"), QStringLiteral("无法写入诊断包"), 6000,
                         InfoBar::Position::Top);
    return file;
}

void MainWindow::check_schedule(const QDateTime& now) {
    const std::string text = settings::value<std::string>(*cfg_->data(), settings::keys::SCHEDULE_START_AT,
                                                          settings::Reader::RunPage);
    const QTime at = QTime::fromString(QString::fromStdString(text), QStringLiteral("HH:mm"));
    const bool running = worker_ && worker_->isRunning();
    // While a start is waiting the machine must stay awake, or the start never comes;
    // a run holds its own guard.
    if (at.isValid() && !running) {
        if (!schedule_guard_) schedule_guard_ = std::make_unique<KeepAwake>(false);
        schedule_guard_->enable();
    } else if (schedule_guard_) {
        schedule_guard_->disable();
    }
    if (!at.isValid() || running || schedule_started_on_ == now.date()) return;
    // Within the ten minutes after the time: a machine that woke a little late still
    // starts, one that comes back hours later does not start out of the blue.
    const qint64 late = QDateTime(now.date(), at).secsTo(now);
    if (late < 0 || late >= 600) return;
    schedule_started_on_ = now.date();
    log_info("定时开始运行 ({})", text);
    start_run();
}

bool MainWindow::schedule_guard_held() const {
    return schedule_guard_ && schedule_guard_->active();
}

void MainWindow::on_document_reloaded() {
    settings_->show_document();
    home_->refresh_quick();
}

void MainWindow::on_settings_saved() {
    home_->refresh_quick();
    apply_status_page();
}

void MainWindow::make_status_server() {
    status::StatusHooks hooks;
    hooks.status = [this] {
        const bool running = worker_ && worker_->isRunning();
        QString state = QStringLiteral("stopped");
        if (running && worker_->stop_requested())
            state = QStringLiteral("stopping");
        else if (running)
            state = worker_->is_paused() ? QStringLiteral("paused") : QStringLiteral("running");
        QJsonObject stats;
        const QVariantMap counters = worker_ ? worker_->stats_snapshot() : QVariantMap();
        for (auto it = counters.begin(); it != counters.end(); ++it)
            stats.insert(it.key(), it.value().toInt());
        const auto target = get_selected();
        return QJsonObject{
            {QStringLiteral("state"), state},
            {QStringLiteral("mission"),
             QString::fromStdString(settings::value<std::string>(*cfg_->data(), settings::keys::MISSION,
                                                                 settings::Reader::RunPage))},
            {QStringLiteral("elapsed"), static_cast<double>(home_->elapsed_seconds())},
            {QStringLiteral("stats"), stats},
            {QStringLiteral("result"),
             home_->reroll_cards() ? home_->stat_card("events")->value() : QString()},
            {QStringLiteral("target"), target ? QString::fromStdString(target->display()) : QString()}};
    };
    hooks.history = [] {
        const auto records = history::read_all(history::HISTORY_PATH());
        QJsonArray hours;
        for (int n : history::runs_per_hour(records, QDateTime::currentDateTime()))
            hours.append(n);
        QJsonArray durations;
        QJsonArray runs;
        for (const auto& r : history::last(records, 30)) {
            durations.append(static_cast<double>(r.seconds));
            runs.append(
                QJsonDocument::fromJson(QByteArray::fromStdString(history::to_json(r).dump())).object());
        }
        return QJsonObject{{QStringLiteral("hours"), hours},
                           {QStringLiteral("durations"), durations},
                           {QStringLiteral("runs"), runs}};
    };
    hooks.frame_png = [this] { return notice_of(QString(), QString()).frame_png; };
    hooks.log_tail = [this](int lines) { return home_->log_panel()->tail(lines, 20); };
    hooks.start = [this] { start_run(); };
    hooks.pause = [this] { toggle_pause(); };
    hooks.stop = [this] { stop_run(); };
    status_server_ = new status::StatusServer(std::move(hooks), this);
}

void MainWindow::apply_status_page() {
    const Document& doc = *cfg_->data();
    using settings::Reader;
    namespace keys = settings::keys;
    const bool on = settings::value<bool>(doc, keys::STATUS_PAGE_ENABLED, Reader::RunPage);
    const auto address =
        QString::fromStdString(settings::value<std::string>(doc, keys::STATUS_PAGE_ADDRESS, Reader::RunPage));
    const auto port = settings::value<long long>(doc, keys::STATUS_PAGE_PORT, Reader::RunPage);
    const auto token = QByteArray::fromStdString(
        settings::value<std::string>(doc, keys::STATUS_PAGE_TOKEN, Reader::RunPage));
    const QString wanted =
        on ? QStringLiteral("%1:%2:%3").arg(address).arg(port).arg(QString::fromLatin1(token)) : QString();
    if (wanted == status_served_) return;
    status_served_ = wanted;
    if (!on) {
        if (status_server_->running()) log_info("状态页已关闭");
        status_server_->stop();
        return;
    }
    QString error;
    // The token never reaches the log: the line names the address only.
    if (status_server_->start(address, static_cast<quint16>(std::clamp<long long>(port, 0, 65535)), token,
                              BASE_DIR(), &error))
        log_info("状态页已启动: http://{}:{}/", address.toStdString(), status_server_->port());
    else
        log_warning("状态页无法启动: {}", error.toStdString());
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
