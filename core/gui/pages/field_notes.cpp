#include "core/gui/pages/field_notes.h"

#include <QLineEdit>

#include <algorithm>

#include "core/gui/pages/settings_values.h"

namespace kestrow::gui {

bool only_this_page_reads(const settings::Key& key) {
    const settings::Setting* row = settings::find(key);
    return row && std::all_of(row->readers.begin(), row->readers.end(), [](const settings::ReaderDefault& r) {
               return r.reader == settings::Reader::SettingsPage;
           });
}

QString unused_tip(const settings::Key& key) {
    if (key.section == "combat") return QStringLiteral("不被任何运行读取：战斗由游戏自带的自动战斗进行");
    return QStringLiteral("不被任何运行读取：每轮都重新截图识别画面，没有重试次数");
}

std::optional<QString> region_refusal(const std::array<QLineEdit*, 4>& boxes) {
    Json region = Json::array();
    for (auto* box : boxes) {
        if (!box) return std::nullopt;
        if (!read_real(box->text())) return QStringLiteral("「%1」不是数字").arg(box->text());
        region.push_back(to_int(box->text()));
    }
    if (auto why = settings::refusal(settings::keys::OCR_BUFF_REGION, region))
        return QString::fromStdString(*why);
    return std::nullopt;
}

}  // namespace kestrow::gui
