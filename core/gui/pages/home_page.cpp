#include "core/gui/pages/home_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <tuple>

#include "core/adb/device_names.h"
#include "core/config/config_manager.h"
#include "core/config/display_tables.h"
#include "core/config/settings_table.h"
#include "core/config/settings_write.h"
#include "core/control/target_methods.h"
#include "core/gui/pages/history_panel.h"
#include "core/gui/pages/log_panel.h"
#include "core/gui/pages/stat_card.h"
#include "core/gui/theme.h"
#include "core/gui/widgets/buttons.h"
#include "core/gui/widgets/segmented_control.h"
#include "core/log/log.h"
#include "core/screencap/screencap_method_chooser.h"
#include "core/window/target_selection.h"

namespace kestrow::gui {

namespace {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

QLabel* field_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("fieldLabel"));
    return label;
}

// At most this many lines are appended per turn of the event loop, so the window
// keeps painting and answering while a burst of lines arrives.
constexpr std::size_t kLinesPerFlush = 200;

}  // namespace

// build() comes first: the two calls after it use the widgets it creates. refresh_windows()
// already selects a target here and may save the document.
HomePage::HomePage(ConfigManager& cfg, QWidget* parent) : QWidget(parent), cfg_(cfg) {
    setObjectName(QStringLiteral("homePage"));
    // A plain QWidget subclass paints its stylesheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    build();
    refresh_windows();
    set_running_ui(false, false);
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &HomePage::tick);
}

void HomePage::build() {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(28, 24, 28, 24);
    page->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("运行面板"), this);
    title->setObjectName(QStringLiteral("pageTitle"));
    status_dot_ = new QLabel(QStringLiteral("●"), this);
    status_label_ = new QLabel(QStringLiteral("已停止"), this);
    status_label_->setObjectName(QStringLiteral("fieldLabel"));
    header->addWidget(title);
    header->addStretch();
    header->addWidget(status_dot_);
    header->addWidget(status_label_);
    page->addLayout(header);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("card"));
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(20, 18, 20, 18);
    rows->setSpacing(16);

    auto* target_row = new QHBoxLayout;
    target_row->setSpacing(10);
    cb_window_ = new QComboBox(card);
    cb_window_->setMinimumWidth(320);
    btn_refresh_win_ = btn(QStringLiteral("刷新"), Icon::Sync, QStringLiteral("ghost"), card);
    target_row->addWidget(field_label(QStringLiteral("目标窗口"), card));
    target_row->addWidget(cb_window_, 1);
    target_row->addWidget(btn_refresh_win_);
    capture_label_ = new QLabel(card);
    capture_label_->setObjectName(QStringLiteral("fieldLabel"));
    capture_label_->setToolTip(QStringLiteral("设备截屏方式 (raw 或 png，按实测速度选择) 与每帧耗时"));
    capture_label_->hide();
    target_row->addWidget(capture_label_);
    rows->addLayout(target_row);

    std::vector<SegmentedControl::Option> servers;
    for (const auto& [server, profile] : SERVER_TO_PROFILE)
        servers.emplace_back(qs(profile), qs(server));
    std::vector<SegmentedControl::Option> missions;
    for (const auto& [key, label] : MISSION_DISPLAY)
        missions.emplace_back(qs(key), qs(label));
    const auto mission =
        settings::value<std::string>(*cfg_.data(), settings::keys::MISSION, settings::Reader::RunPage);
    seg_server_ = new SegmentedControl(servers, QString::fromStdString(cfg_.profile()), card);
    seg_mission_ = new SegmentedControl(missions, QString::fromStdString(mission), card);
    auto* quick_row = new QHBoxLayout;
    quick_row->setSpacing(10);
    quick_row->addWidget(field_label(QStringLiteral("服务器"), card));
    quick_row->addWidget(seg_server_);
    quick_row->addSpacing(20);
    quick_row->addWidget(field_label(QStringLiteral("模式"), card));
    quick_row->addWidget(seg_mission_);
    quick_row->addStretch();
    rows->addLayout(quick_row);

    auto* button_row = new QHBoxLayout;
    button_row->setSpacing(10);
    btn_start_ = btn(QStringLiteral("开始运行 (F6)"), Icon::Play, QStringLiteral("primary"), card);
    btn_pause_ = btn(QStringLiteral("暂停 (F9)"), Icon::Pause, {}, card);
    btn_stop_ = btn(QStringLiteral("停止 (F8)"), Icon::Close, QStringLiteral("danger"), card);
    for (auto* b : {btn_start_, btn_pause_, btn_stop_})
        b->setMinimumHeight(40);
    button_row->addWidget(btn_start_, 2);
    button_row->addWidget(btn_pause_, 1);
    button_row->addWidget(btn_stop_, 1);
    rows->addLayout(button_row);
    page->addWidget(card);

    auto* counters = new QHBoxLayout;
    counters->setSpacing(14);
    for (const auto& [key, label] : STAT_ITEMS) {
        auto* stat = new StatCard(qs(label), this);
        cards_[std::string(key)] = stat;
        counters->addWidget(stat, 1);
    }
    elapsed_card_ = new StatCard(QStringLiteral("耗时"), this);
    elapsed_card_->set_value(QStringLiteral("00:00:00"));
    counters->addWidget(elapsed_card_, 1);
    page->addLayout(counters);

    // The log and the run history share the rest of the page.
    seg_lower_ = new SegmentedControl({{QStringLiteral("log"), QStringLiteral("日志")},
                                       {QStringLiteral("history"), QStringLiteral("运行记录")}},
                                      QStringLiteral("log"), this);
    auto* lower_row = new QHBoxLayout;
    lower_row->addWidget(seg_lower_);
    lower_row->addStretch();
    page->addLayout(lower_row);
    lower_ = new QStackedWidget(this);
    log_panel_ = new LogPanel(lower_);
    history_panel_ = new HistoryPanel(lower_);
    lower_->addWidget(log_panel_);
    lower_->addWidget(history_panel_);
    page->addWidget(lower_, 1);
    connect(seg_lower_, &SegmentedControl::changed, this, [this](const QString& key) {
        if (key == QLatin1String("history")) history_panel_->reload();
        lower_->setCurrentWidget(key == QLatin1String("history") ? static_cast<QWidget*>(history_panel_)
                                                                 : log_panel_);
    });
    connect(log_panel_, &LogPanel::openLogFolderRequested, this, &HomePage::openLogFolderRequested);
    connect(log_panel_, &LogPanel::diagnosticsRequested, this, &HomePage::diagnosticsRequested);

    connect(btn_refresh_win_, &QPushButton::clicked, this, &HomePage::refresh_windows);
    connect(cb_window_, &QComboBox::currentIndexChanged, this, &HomePage::on_window_changed);
    connect(seg_server_, &SegmentedControl::changed, this, &HomePage::on_server);
    connect(seg_mission_, &SegmentedControl::changed, this, &HomePage::on_mission);
    connect(btn_start_, &QPushButton::clicked, this, &HomePage::startRequested);
    connect(btn_pause_, &QPushButton::clicked, this, &HomePage::pauseRequested);
    connect(btn_stop_, &QPushButton::clicked, this, &HomePage::stopRequested);
}

// Returns null for a key that has no card.
StatCard* HomePage::stat_card(const std::string& key) const {
    auto it = cards_.find(key);
    return it == cards_.end() ? nullptr : it->second;
}

void HomePage::refresh_windows() {
    const auto remembered = get_selected();
    std::vector<WindowTarget> targets;
    int chosen = -1;
    {
        QSignalBlocker block(cb_window_);
        cb_window_->clear();
        targets = discover_windows();
        for (const auto& target : targets) {
            cb_window_->addItem(QString::fromStdString(target.display()), QVariant::fromValue(target));
            if (chosen >= 0 || !remembered) continue;
            // Every device has the handle 0, so a device is re-found by its serial only.
            const bool same_handle = remembered->hwnd != 0 && target.hwnd == remembered->hwnd;
            const bool same_name =
                target.title == remembered->title && target.provider_key == remembered->provider_key;
            // A device chosen under the other name adb has for it is still the same device.
            const bool same_device = remembered->hwnd == 0 && target.hwnd == 0 &&
                                     target.provider_key == remembered->provider_key &&
                                     adb::same_device(target.device_id, remembered->device_id);
            if (same_handle || same_name || same_device) chosen = cb_window_->count() - 1;
        }
        if (targets.empty()) {
            cb_window_->addItem(QStringLiteral("未找到游戏窗口，请先启动游戏后点刷新"));
            chosen = 0;
        } else if (chosen < 0) {
            chosen = 0;
        }
        cb_window_->setCurrentIndex(chosen);
    }
    std::optional<WindowTarget> target;
    if (!targets.empty()) target = targets[static_cast<std::size_t>(chosen)];
    select_window(target);
    apply_methods_for_target(target);
    log_info("发现 {} 个候选窗口/设备", targets.size());
}

// An index of -1 or the placeholder entry gives an invalid QVariant, which leaves target empty and
// clears the selection.
void HomePage::on_window_changed(int index) {
    std::optional<WindowTarget> target;
    const QVariant data = cb_window_->itemData(index);
    if (data.canConvert<WindowTarget>() && data.isValid()) target = data.value<WindowTarget>();
    select_window(target);
    if (target) log_info("选择目标窗口: {} (句柄={})", target->title, target->hwnd);
    apply_methods_for_target(target);
}

void HomePage::apply_methods_for_target(const std::optional<WindowTarget>& target) {
    auto doc = cfg_.data();
    const bool device = is_device_target(target);
    // One read-modify-write under the document's lock: the worker may read meanwhile.
    auto [changed, input, capture] = doc->write([&](Json& data) {
        settings::ensure_object(data, settings::keys::GAME);
        auto text = [&](const settings::Key& setting) -> std::optional<std::string> {
            const auto found = settings::stored(data, setting);
            if (found && found->is_string()) return found->get<std::string>();
            return std::nullopt;
        };
        auto def = [](const settings::Key& setting) {
            return settings::default_value<std::string>(setting, settings::Reader::RunPage);
        };
        bool any = false;
        // A method given up for a device's "adb" is remembered, to come back with a window.
        auto switch_one = [&](const settings::Key& setting, const settings::Key& prev_setting) {
            const auto current = text(setting);
            const auto switched = switched_method(device, current, text(prev_setting), def(setting));
            if (!switched) return;
            if (device) settings::write(data, prev_setting, current.value_or(def(setting)));
            settings::write(data, setting, *switched);
            any = true;
        };
        switch_one(settings::keys::INPUT_BACKEND, settings::keys::PREV_INPUT_BACKEND);
        switch_one(settings::keys::CAPTURE_METHOD, settings::keys::PREV_CAPTURE_METHOD);
        return std::tuple{any, text(settings::keys::INPUT_BACKEND).value_or(""),
                          text(settings::keys::CAPTURE_METHOD).value_or("")};
    });
    if (!changed) return;
    // A switch that could not be saved is not reported as made: the file keeps the old
    // methods, and the Settings page must not show the new ones as saved.
    if (!save_config()) return;
    if (device)
        log_info("已切换输入/捕获方式为 ADB");
    else
        log_info("已恢复输入/捕获方式为 {}/{}", input, capture);
    emit methodsChanged();
}

// Logs the reason for a failed save itself, so callers only have to return early and skip their
// success message.
bool HomePage::save_config() {
    if (cfg_.save()) return true;
    if (auto error = cfg_.last_error()) log_error("{}", error->message);
    return false;
}

void HomePage::on_server(const QString& profile) {
    cfg_.write(settings::keys::TEMPLATE_PROFILE, profile.toStdString());
    if (!save_config()) return;
    const auto key = profile.toStdString();
    log_info("切换服务器: {}", PROFILE_TO_SERVER(key).value_or(key));
}

void HomePage::on_mission(const QString& mission) {
    cfg_.write(settings::keys::MISSION, mission.toStdString());
    if (!save_config()) return;
    const auto key = mission.toStdString();
    log_info("切换模式: {}", display_of(MISSION_DISPLAY, key));
}

void HomePage::refresh_quick() {
    seg_server_->set_value(QString::fromStdString(cfg_.profile()));
    seg_mission_->set_value(QString::fromStdString(
        settings::value<std::string>(*cfg_.data(), settings::keys::MISSION, settings::Reader::RunPage)));
}

const char* HomePage::log_color(int levelno, bool is_state) {
    return log_line_color(levelno, is_state);
}

QString HomePage::log_html(const QString& msg, int levelno, bool is_state) {
    return log_line_html(msg, levelno, is_state);
}

QTextEdit* HomePage::log_view() const {
    return log_panel_->view();
}

void HomePage::append_log(const QString& msg, int levelno, bool is_state) {
    log_panel_->append(msg, levelno, is_state);
}

// Runs on the page's thread, like flush_log, so the queue needs no lock. The flag allows one
// scheduled flush at a time: a burst of lines shares it instead of starting a timer for each line.
void HomePage::queue_log(const QString& msg, int levelno, bool is_state) {
    pending_.push_back({msg, levelno, is_state});
    if (flush_queued_) return;
    flush_queued_ = true;
    QTimer::singleShot(0, this, &HomePage::flush_log);
}

void HomePage::flush_log() {
    flush_queued_ = false;
    const std::size_t n = std::min(pending_.size(), kLinesPerFlush);
    if (n == 0) return;
    QTextEdit* view = log_view();
    auto* bar = view->verticalScrollBar();
    const bool at_end = bar->value() == bar->maximum();
    view->setUpdatesEnabled(false);
    for (std::size_t i = 0; i < n; ++i)
        append_log(pending_[i].msg, pending_[i].levelno, pending_[i].is_state);
    view->setUpdatesEnabled(true);
    if (at_end) bar->setValue(bar->maximum());
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    if (!pending_.empty()) {
        flush_queued_ = true;
        QTimer::singleShot(0, this, &HomePage::flush_log);
    }
}

void HomePage::set_stats(const QVariantMap& stats) {
    for (const auto& [key, card] : cards_) {
        std::string shown = key;
        if (reroll_cards_) {
            if (key == "events") {
                card->set_value(result_);
                continue;
            }
            if (key == "runs") shown = "attempts";
            if (key == "battles") shown = "scans";
        }
        card->set_value(QString::number(stats.value(QString::fromStdString(shown), 0).toLongLong()));
    }
}

void HomePage::show_reroll_cards(bool reroll) {
    reroll_cards_ = reroll;
    result_ = reroll ? QStringLiteral("寻找中…") : QString();
    for (const auto& [key, label] : STAT_ITEMS) {
        StatCard* card = stat_card(std::string(key));
        QString title = qs(label);
        if (reroll && key == "runs") title = QStringLiteral("尝试次数");
        if (reroll && key == "battles") title = QStringLiteral("Buff 扫描");
        if (reroll && key == "events") title = QStringLiteral("结果");
        card->set_title(title);
    }
    if (auto* card = stat_card("events"); card && reroll) card->set_value(result_);
}

void HomePage::set_result(const QString& text) {
    result_ = text;
    if (auto* card = stat_card("events"); card && reroll_cards_) card->set_value(text);
}

// Changes only the text and colours, so a caller can show a passing state such as stopping while
// the buttons stay as they are.
void HomePage::set_status(const QString& text, const QString& color) {
    status_label_->setText(text);
    status_label_->setStyleSheet(QStringLiteral("color: %1;").arg(color));
    status_dot_->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(color));
}

void HomePage::set_running_ui(bool running, bool paused) {
    btn_start_->setEnabled(!running);
    btn_pause_->setEnabled(running);
    btn_stop_->setEnabled(running);
    for (QWidget* w :
         std::initializer_list<QWidget*>{seg_server_, seg_mission_, cb_window_, btn_refresh_win_})
        w->setEnabled(!running);
    btn_pause_->setText(paused ? QStringLiteral("继续 (F9)") : QStringLiteral("暂停 (F9)"));
    // The elapsed time stands still while the run is paused.
    if (running && paused && !timer_paused_) {
        if (start_time_.isValid()) elapsed_before_ms_ += start_time_.elapsed();
        timer_paused_ = true;
    } else if (running && !paused && timer_paused_) {
        start_time_.restart();
        timer_paused_ = false;
    }
    if (running && paused)
        set_status(QStringLiteral("已暂停"), QLatin1String(Palette::PAUSED));
    else if (running)
        set_status(QStringLiteral("运行中"), QLatin1String(Palette::RUNNING));
    else
        set_status(QStringLiteral("已停止"), QLatin1String(Palette::STOPPED));
}

// Hours are not wrapped at a day and may grow past two digits: 3725 seconds gives 01:02:05 and
// 360000 gives 100:00:00.
QString HomePage::format_elapsed(qint64 seconds) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void HomePage::start_timer() {
    start_time_.start();
    elapsed_before_ms_ = 0;
    timer_paused_ = false;
    elapsed_card_->set_value(QStringLiteral("00:00:00"));
    timer_->start();
}

void HomePage::stop_timer() {
    timer_->stop();
}

qint64 HomePage::elapsed_seconds() const {
    if (!start_time_.isValid()) return 0;
    return (elapsed_before_ms_ + (timer_paused_ ? 0 : start_time_.elapsed())) / 1000;
}

void HomePage::tick() {
    if (start_time_.isValid()) elapsed_card_->set_value(format_elapsed(elapsed_seconds()));
    show_capture_status();
}

void HomePage::show_capture_status() {
    const auto status = screencap::latest_capture_status();
    if (!status) return;
    capture_label_->setText(QStringLiteral("截屏: %1 · %2 毫秒")
                                .arg(QString::fromStdString(status->method))
                                .arg(static_cast<int>(status->ms + 0.5)));
    capture_label_->show();
}

}  // namespace kestrow::gui
