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

// "HH:MM" or empty; anything else is refused.
std::optional<std::string> read_clock(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::string();
    const QTime time = QTime::fromString(t, QStringLiteral("H:mm"));
    if (!time.isValid()) return std::nullopt;
    return time.toString(QStringLiteral("HH:mm")).toStdString();
}

}  // namespace

namespace {

// How a stop field's text is stored; nothing: a text the field does not take leaves
// the stored value as it was.
std::optional<Json> read_stop_field(const settings::Key& key, const QString& text) {
    if (key == keys::STOP_MAX_RUNS) {
        if (auto n = read_whole(text); n && *n >= 0) return Json(*n);
        return std::nullopt;
    }
    if (key == keys::STOP_MAX_MINUTES) {
        if (auto n = read_whole(text); n && *n >= 0) return Json(*n);
        if (auto r = read_real(text); r && *r >= 0) return Json(*r);
        return std::nullopt;
    }
    if (auto clock = read_clock(text)) return Json(*clock);
    return std::nullopt;
}

}  // namespace

void SettingsPage::build_operator() {
    auto* stops = new SettingsSection(QStringLiteral("停止条件与定时"), container_);
    container_->layout()->addWidget(stops);
    for (const auto& field : kStopFields) {
        auto* box = new QLineEdit(stops);
        box->setMinimumWidth(130);
        box->setMaximumWidth(150);
        box->setToolTip(QString::fromUtf8(field.tip));
        stops->add(QString::fromUtf8(field.label), box, QString::fromUtf8(field.tip));
        SettingBinding b = shown_binding(field.key, box);
        b.store = [key = field.key, box] { return read_stop_field(key, box->text()); };
        bind(std::move(b));
    }

    auto* notices = new SettingsSection(QStringLiteral("通知"), container_);
    container_->layout()->addWidget(notices);
    auto* preset = new FocusWheelComboBox(notices);
    for (const QString& key : notify::webhook_presets())
        preset->addItem(notify::webhook_preset_label(key), key);
    preset->setMinimumWidth(240);
    preset->setToolTip(
        QStringLiteral("Webhook 请求体的格式。Telegram: 地址写 …/bot<TOKEN>/sendMessage?chat_id=<ID>；"
                       "Discord 与 Telegram 会附上最后一帧画面"));
    SettingBinding shape{keys::NOTIFY_PRESET, {}, {preset}};
    shape.load = [preset](const Document& doc) {
        const QString chosen = QString::fromStdString(
            settings::value<std::string>(doc, keys::NOTIFY_PRESET, Reader::SettingsPage));
        if (const int at = preset->findData(chosen); at >= 0) preset->setCurrentIndex(at);
    };
    shape.store = [preset]() -> std::optional<Json> {
        return preset->currentData().toString().toStdString();
    };
    bind(std::move(shape));
    notices->add(QStringLiteral("Webhook 格式"), preset);

    auto* events = new QHBoxLayout;
    events->setSpacing(14);
    SettingBinding chosen{keys::NOTIFY_EVENTS};
    for (const auto& choice : kEvents) {
        auto* box = new QCheckBox(QString::fromUtf8(choice.label), notices);
        events->addWidget(box);
        chosen.editors.push_back(box);
    }
    // The boxes stand in the order of kEvents.
    chosen.load = [boxes = chosen.editors](const Document& doc) {
        const auto on =
            settings::value<std::vector<std::string>>(doc, keys::NOTIFY_EVENTS, Reader::SettingsPage);
        for (std::size_t i = 0; i < boxes.size(); ++i)
            static_cast<QCheckBox*>(boxes[i])->setChecked(std::find(on.begin(), on.end(), kEvents[i].key) !=
                                                          on.end());
    };
    chosen.store = [boxes = chosen.editors]() -> std::optional<Json> {
        Json on = Json::array();
        for (std::size_t i = 0; i < boxes.size(); ++i)
            if (static_cast<QCheckBox*>(boxes[i])->isChecked()) on.push_back(kEvents[i].key);
        return on;
    };
    bind(std::move(chosen));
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

void SettingsPage::show_test_answer(const QString& channel, const QString& answer) {
    test_answers_ << channel + QStringLiteral(": ") + answer;
    test_result_->setText(test_answers_.join(QStringLiteral("；")));
}

QCheckBox* SettingsPage::event_box(const std::string& key) const {
    const SettingBinding* chosen = binding(keys::NOTIFY_EVENTS.text());
    if (!chosen) return nullptr;
    for (std::size_t i = 0; i < std::size(kEvents) && i < chosen->editors.size(); ++i)
        if (key == kEvents[i].key) return static_cast<QCheckBox*>(chosen->editors[i]);
    return nullptr;
}

}  // namespace kestrow::gui
