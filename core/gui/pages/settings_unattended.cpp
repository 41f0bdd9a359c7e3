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
    {"watchdog.restart_package", "卡住时重启应用",
     "卡住时重启的安卓应用包名（仅 ADB 设备），如 com.example.game；留空则不重启", 280},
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
        if (path == "watchdog.stuck_seconds") box->setMaximumWidth(150);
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
        if (path == "watchdog.stuck_seconds") {
            // Text that is not a number of seconds leaves the stored value as it was.
            if (auto seconds = read_seconds(box->text())) object[key[1]] = *seconds;
        } else {
            object[key[1]] = box->text().trimmed().toStdString();
        }
    }
}

void SettingsPage::guard_unattended_numbers(std::function<QString()> stored,
                                            std::function<bool()> may_restore) {
    if (auto* box = unattended_box("watchdog.stuck_seconds"))
        guard_number_box(
            box, [](const QString& text) { return read_seconds(text).has_value(); }, std::move(stored),
            std::move(may_restore));
}

QLineEdit* SettingsPage::unattended_box(const std::string& path) const {
    for (const auto& [p, box] : unattended_)
        if (p == path) return box;
    return nullptr;
}

}  // namespace kestrow::gui
