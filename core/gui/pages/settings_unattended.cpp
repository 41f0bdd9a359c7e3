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

struct UnattendedField {
    const char* path;  // "section.key"
    const char* label;
    const char* tip;
    int width;
};

constexpr UnattendedField kFields[] = {
    {"watchdog.stuck_seconds", "卡住判定 (秒)",
     "画面在这么多秒内没有进展即判定卡住并尝试恢复；0 为关闭，推荐 180", 130},
    {"watchdog.battle_seconds", "战斗最长 (秒)", "战斗画面一直在动也最多这么多秒，超过即判定卡住；推荐 900",
     130},
    {"watchdog.loading_seconds", "加载最长 (秒)",
     "不点击的其他画面（如加载中的转圈）一直在动也最多这么多秒，超过即判定卡住；推荐 300", 130},
    {"watchdog.restart_package", "卡住时重启应用",
     "卡住时重启的安卓应用包名（仅 ADB 设备），如 com.example.game；留空则不重启", 280},
    {"watchdog.max_restarts", "连续重启上限", "连续重启游戏这么多次仍未完成一局，就结束运行并通知；推荐 3",
     130},
    {"notify.webhook_url", "通知 Webhook",
     "运行自行结束时向此地址 POST 一条 JSON（event、text、time）；仅支持 http/https，留空关闭", 320},
};

KeyPath key_path(const std::string& path) {
    const auto dot = path.find('.');
    return {path.substr(0, dot), path.substr(dot + 1)};
}

// The table's own key for "section.key": its texts live as long as the program.
settings::Key table_key(const std::string& path) {
    for (const auto& row : settings::table())
        if (row.key.text() == path) return row.key;
    return {};
}

// A whole number of restarts, 0 to 1000.
std::optional<Json> read_count(const QString& text) {
    if (auto whole = read_whole(text); whole && *whole >= 0 && *whole <= 1000) return Json(*whole);
    return std::nullopt;
}

bool is_seconds_field(const std::string& path) {
    return path == "watchdog.stuck_seconds" || path == "watchdog.battle_seconds" ||
           path == "watchdog.loading_seconds";
}

// The reading of a number field's text; nothing for a text field.
std::function<std::optional<Json>(const QString&)> number_reader(const std::string& path) {
    if (is_seconds_field(path)) return read_seconds;
    if (path == "watchdog.max_restarts") return read_count;
    return nullptr;
}

}  // namespace

void SettingsPage::build_unattended() {
    auto doc = cfg_.data();
    auto* section = new SettingsSection(QStringLiteral("无人值守"), container_);
    container_->layout()->addWidget(section);
    for (const auto& field : kFields) {
        const std::string path = field.path;
        // What the reader uses when the document has no value: shown, so it is saved.
        const auto key = key_path(path);
        const auto shown =
            settings::shown(*doc, settings::Key{key[0], key[1]}, settings::Reader::SettingsPage);
        auto* box = new QLineEdit(value_text(shown), section);
        box->setMinimumWidth(field.width);
        if (number_reader(path)) box->setMaximumWidth(150);
        box->setToolTip(QString::fromUtf8(field.tip));
        section->add(QString::fromUtf8(field.label), box, QString::fromUtf8(field.tip));
        unattended_.emplace_back(path, box);
        if (path != "watchdog.stuck_seconds") {
            // Saved as typed, trimmed; marked while its reader would refuse it.
            const settings::Key setting = table_key(path);
            guard_refused_box(box, [setting](const QString& text) -> std::optional<QString> {
                const auto why = settings::refusal(setting, Json(text.trimmed().toStdString()));
                if (!why) return std::nullopt;
                return QString::fromStdString(*why);
            });
        }
        if (path == "notify.webhook_url") {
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

void SettingsPage::write_unattended(Json& data) const {
    for (const auto& [path, box] : unattended_) {
        const auto key = key_path(path);
        Json& object = data[key[0]];
        if (!object.is_object()) object = Json::object();
        if (const auto read = number_reader(path)) {
            // Text that is not such a number leaves the stored value as it was.
            if (auto number = read(box->text())) object[key[1]] = *number;
        } else {
            object[key[1]] = box->text().trimmed().toStdString();
        }
    }
}

void SettingsPage::guard_unattended_numbers(const std::function<std::function<QString()>(KeyPath)>& stored_at,
                                            const std::function<bool()>& may_restore) {
    for (const auto& [path, box] : unattended_) {
        const auto read = number_reader(path);
        if (!read) continue;
        guard_number_box(
            box, [read](const QString& text) { return read(text).has_value(); }, stored_at(key_path(path)),
            may_restore);
    }
}

QLineEdit* SettingsPage::unattended_box(const std::string& path) const {
    for (const auto& [p, box] : unattended_)
        if (p == path) return box;
    return nullptr;
}

}  // namespace kestrow::gui
