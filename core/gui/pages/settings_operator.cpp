// The Settings page's sections for the operator's view of runs: when a run stops by
// itself, when one starts each day, and what notifies, in which shape, with a test.
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTime>

#include "core/config/config_manager.h"
#include "core/config/settings_table.h"
#include "core/gui/pages/settings_page.h"
#include "core/gui/pages/settings_section.h"
#include "core/gui/pages/settings_values.h"
#include "core/gui/widgets/buttons.h"
#include "core/gui/widgets/focus_wheel_combo_box.h"
#include "core/notify/webhook_body.h"

namespace kestrow::gui {

namespace {

using settings::Reader;
namespace keys = settings::keys;

struct OperatorField {
    settings::Key key;
    const char* label;
    const char* tip;
};

const OperatorField kStopFields[] = {
    {keys::STOP_MAX_RUNS, "运行局数上限", "完成这么多局、回到主界面后停止运行；0 为不限"},
    {keys::STOP_MAX_MINUTES, "运行时长上限 (分钟)", "运行这么多分钟后停止（暂停的时间不计）；0 为不限"},
    {keys::STOP_AT, "停止时间", "到这个时刻 (HH:MM，24 小时制) 停止运行；留空不限"},
    {keys::SCHEDULE_START_AT, "每日定时开始",
     "每天这个时刻 (HH:MM) 自动开始运行；等待期间阻止系统休眠。留空关闭"},
};

struct EventChoice {
    const char* key;
    const char* label;
};
const EventChoice kEvents[] = {
    {"run_ended", "运行结束"}, {"stuck", "卡住"}, {"restarted", "重启应用"}, {"target_found", "找到目标"}};

template <class Widget>
Widget* named(const std::vector<std::pair<std::string, Widget*>>& list, const std::string& key) {
    for (const auto& [k, widget] : list)
        if (k == key) return widget;
    return nullptr;
}

// "HH:MM" or empty; anything else is refused.
std::optional<std::string> read_clock(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::string();
    const QTime time = QTime::fromString(t, QStringLiteral("H:mm"));
    if (!time.isValid()) return std::nullopt;
    return time.toString(QStringLiteral("HH:mm")).toStdString();
}

}  // namespace

void SettingsPage::build_operator() {
    auto doc = cfg_.data();
    auto* stops = new SettingsSection(QStringLiteral("停止条件与定时"), container_);
    container_->layout()->addWidget(stops);
    for (const auto& field : kStopFields) {
        const auto shown = settings::shown(*doc, field.key, Reader::SettingsPage);
        auto* box = new QLineEdit(value_text(shown), stops);
        box->setMinimumWidth(130);
        box->setMaximumWidth(150);
        box->setToolTip(QString::fromUtf8(field.tip));
        stops->add(QString::fromUtf8(field.label), box, QString::fromUtf8(field.tip));
        operator_boxes_.emplace_back(field.key.text(), box);
    }

    auto* notices = new SettingsSection(QStringLiteral("通知"), container_);
    container_->layout()->addWidget(notices);
    cb_preset_ = new FocusWheelComboBox(notices);
    const QString preset =
        QString::fromStdString(settings::value<std::string>(*doc, keys::NOTIFY_PRESET, Reader::SettingsPage));
    for (const QString& key : notify::webhook_presets())
        cb_preset_->addItem(notify::webhook_preset_label(key), key);
    if (const int at = cb_preset_->findData(preset); at >= 0) cb_preset_->setCurrentIndex(at);
    cb_preset_->setMinimumWidth(240);
    cb_preset_->setToolTip(
        QStringLiteral("Webhook 请求体的格式。Telegram: 地址写 …/bot<TOKEN>/sendMessage?chat_id=<ID>；"
                       "Discord 与 Telegram 会附上最后一帧画面"));
    notices->add(QStringLiteral("Webhook 格式"), cb_preset_);

    const auto chosen =
        settings::value<std::vector<std::string>>(*doc, keys::NOTIFY_EVENTS, Reader::SettingsPage);
    auto* events = new QHBoxLayout;
    events->setSpacing(14);
    for (const auto& choice : kEvents) {
        auto* box = new QCheckBox(QString::fromUtf8(choice.label), notices);
        box->setChecked(std::find(chosen.begin(), chosen.end(), choice.key) != chosen.end());
        events->addWidget(box);
        event_boxes_.emplace_back(choice.key, box);
    }
    events->addStretch();
    notices->add(QStringLiteral("通知事件"), events,
                 QStringLiteral("这些情况发生时发出桌面通知、任务栏闪烁和 Webhook"));

    auto* test_row = new QHBoxLayout;
    btn_test_notify_ = btn(QStringLiteral("发送测试通知"), Icon::Info, QStringLiteral("ghost"), notices);
    test_result_ = new QLabel(notices);
    test_result_->setObjectName(QStringLiteral("fieldLabel"));
    test_result_->setWordWrap(true);
    test_row->addWidget(btn_test_notify_);
    test_row->addWidget(test_result_, 1);
    notices->add(QStringLiteral("测试"), test_row);
    connect(btn_test_notify_, &QPushButton::clicked, this, [this] {
        test_answers_.clear();
        test_result_->setText(QStringLiteral("发送中…"));
        emit testNotificationRequested();
    });
}

void SettingsPage::connect_operator_autosave() {
    for (const auto& [key, box] : operator_boxes_)
        connect(box, &QLineEdit::editingFinished, this, &SettingsPage::save);
    connect(cb_preset_, &QComboBox::currentIndexChanged, this, &SettingsPage::save);
    for (const auto& [key, box] : event_boxes_)
        connect(box, &QCheckBox::toggled, this, &SettingsPage::save);
}

void SettingsPage::write_operator(Json& data) const {
    for (const auto& [path, box] : operator_boxes_) {
        const auto dot = path.find('.');
        Json& object = data[path.substr(0, dot)];
        if (!object.is_object()) object = Json::object();
        const std::string key = path.substr(dot + 1);
        // Text a field does not take leaves the stored value as it was.
        if (key == "max_runs") {
            if (auto n = read_whole(box->text()); n && *n >= 0) object[key] = *n;
        } else if (key == "max_minutes") {
            if (auto n = read_whole(box->text()); n && *n >= 0)
                object[key] = *n;
            else if (auto r = read_real(box->text()); r && *r >= 0)
                object[key] = *r;
        } else if (auto clock = read_clock(box->text())) {
            object[key] = *clock;
        }
    }
    Json& notify = data["notify"];
    if (!notify.is_object()) notify = Json::object();
    notify["preset"] = cb_preset_->currentData().toString().toStdString();
    Json events = Json::array();
    for (const auto& [key, box] : event_boxes_)
        if (box->isChecked()) events.push_back(key);
    notify["events"] = events;
}

void SettingsPage::show_test_answer(const QString& channel, const QString& answer) {
    test_answers_ << channel + QStringLiteral(": ") + answer;
    test_result_->setText(test_answers_.join(QStringLiteral("；")));
}

QLineEdit* SettingsPage::operator_box(const std::string& path) const {
    return named(operator_boxes_, path);
}

QCheckBox* SettingsPage::event_box(const std::string& key) const {
    return named(event_boxes_, key);
}

}  // namespace kestrow::gui
