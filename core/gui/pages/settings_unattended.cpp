// The Settings page's section for runs nobody watches: when a run counts as stuck,
// what is restarted then, and where the end of a run is posted.
#include <QLayout>
#include <QLineEdit>

#include "core/config/config_manager.h"
#include "core/config/settings_table.h"
#include "core/gui/pages/number_box.h"
#include "core/gui/pages/settings_page.h"
#include "core/gui/pages/settings_section.h"
#include "core/gui/pages/settings_values.h"
#include "core/notify/webhook_url.h"

namespace kestrow::gui {

namespace {

namespace keys = settings::keys;

// A whole number of restarts, 0 to 1000.
std::optional<Json> read_count(const QString& text) {
    if (auto whole = read_whole(text); whole && *whole >= 0 && *whole <= 1000) return Json(*whole);
    return std::nullopt;
}

struct UnattendedField {
    settings::Key key;
    const char* label;
    const char* tip;
    int width;
    // The reading of a number field's text; nothing for a text field.
    std::optional<Json> (*number)(const QString&) = nullptr;
};

const UnattendedField kFields[] = {
    {keys::WATCHDOG_STUCK_SECONDS, "卡住判定 (秒)",
     "画面在这么多秒内没有进展即判定卡住并尝试恢复；0 为关闭，推荐 180", 130, read_seconds},
    {keys::WATCHDOG_BATTLE_SECONDS, "战斗最长 (秒)",
     "战斗画面一直在动也最多这么多秒，超过即判定卡住；推荐 900", 130, read_seconds},
    {keys::WATCHDOG_LOADING_SECONDS, "加载最长 (秒)",
     "不点击的其他画面（如加载中的转圈）一直在动也最多这么多秒，超过即判定卡住；推荐 300", 130, read_seconds},
    {keys::WATCHDOG_RESTART_PACKAGE, "卡住时重启应用",
     "卡住时重启的安卓应用包名（仅 ADB 设备），如 com.example.game；留空则不重启", 280},
    {keys::WATCHDOG_MAX_RESTARTS, "连续重启上限",
     "连续重启游戏这么多次仍未完成一局，就结束运行并通知；推荐 3", 130, read_count},
    {keys::NOTIFY_WEBHOOK_URL, "通知 Webhook",
     "运行自行结束时向此地址 POST 一条 JSON（event、text、time）；仅支持 http/https，留空关闭", 320},
};

}  // namespace

void SettingsPage::build_unattended() {
    auto* section = new SettingsSection(QStringLiteral("无人值守"), container_);
    container_->layout()->addWidget(section);
    for (const auto& field : kFields) {
        auto* box = new QLineEdit(section);
        box->setMinimumWidth(field.width);
        if (field.number) box->setMaximumWidth(150);
        box->setToolTip(QString::fromUtf8(field.tip));
        section->add(QString::fromUtf8(field.label), box, QString::fromUtf8(field.tip));
        // What the reader uses when the document has no value: shown, so it is saved.
        SettingBinding b = shown_binding(field.key, box);
        if (const auto read = field.number) {
            // Text that is not such a number leaves the stored value as it was.
            b.store = [box, read] { return read(box->text()); };
            b.number = [read](const QString& text) { return read(text).has_value(); };
        } else {
            b.store = [box]() -> std::optional<Json> { return box->text().trimmed().toStdString(); };
        }
        bind(std::move(b));
        if (field.key != keys::WATCHDOG_STUCK_SECONDS) {
            // Marked while its reader would refuse the value the text stands for: a number
            // field's number (text that is no number is its number guard's to mark), a text
            // field's trimmed text, which is saved as typed.
            guard_refused_box(
                box, [key = field.key, read = field.number](const QString& text) -> std::optional<QString> {
                    std::optional<Json> value = Json(text.trimmed().toStdString());
                    if (read) value = read(text);
                    if (!value) return std::nullopt;
                    const auto why = settings::refusal(key, *value);
                    if (!why) return std::nullopt;
                    return QString::fromStdString(*why);
                });
        }
        if (field.key == keys::NOTIFY_WEBHOOK_URL) {
            // An address Kestrow will not post to is reported when it is typed, not
            // only when a run ends unattended.
            connect(box, &QLineEdit::editingFinished, this, [box, checked = box->text()]() mutable {
                if (box->text() == checked) return;
                checked = box->text();
                (void)notify::accepted_webhook_url(checked.toStdString());
            });
        }
    }
}

}  // namespace kestrow::gui
