#include "core/config/value_checks.h"

#include <QString>
#include <QUrl>

namespace kestrow::settings {

namespace {

bool ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<std::string> package_name_problem(std::string_view name) {
    if (name.empty()) return std::string("包名为空");
    if (name.size() > kMaxPackageNameLength)
        return "包名长 " + std::to_string(name.size()) + " 个字符，超过安卓的上限 " +
               std::to_string(kMaxPackageNameLength);
    bool segment_start = true;
    std::size_t separators = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const std::string at = "第 " + std::to_string(i + 1) + " 个字符";
        if (c == '.') {
            if (segment_start) return at + "处有空的段（两个点相连，或以点开头）";
            segment_start = true;
            ++separators;
        } else if (ascii_letter(c)) {
            segment_start = false;
        } else if (ascii_digit(c) || c == '_') {
            if (segment_start) return at + "：每段须以英文字母开头";
            segment_start = false;
        } else {
            return at + "不是英文字母、数字、下划线或点";
        }
    }
    if (segment_start) return std::string("包名以点结尾");
    if (separators == 0) return std::string("包名至少要有两段，用点分隔（如 com.example.game）");
    return std::nullopt;
}

std::optional<std::string> webhook_url_problem(std::string_view text) {
    const QString trimmed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid()) return std::string("不是有效的网址");
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::string("只接受 http:// 或 https:// 开头的地址");
    if (url.host().isEmpty()) return std::string("地址中没有主机名");
    return std::nullopt;
}

std::optional<std::string> scan_region_problem(double x, double y, double w, double h) {
    if (!(w >= 1) || !(h >= 1)) return std::string("区域的宽和高须大于 0");
    if (!(x >= 0) || !(y >= 0) || x >= 1920 || y >= 1080)
        return std::string("区域左上角须在 1920×1080 画面之内");
    return std::nullopt;
}

}  // namespace kestrow::settings
