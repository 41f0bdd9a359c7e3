#include "core/gui/pages/settings_values.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace kestrow::gui {

std::optional<double> read_real(const QString& text) {
    static const QRegularExpression re(QStringLiteral(R"(^\s*[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?\s*$)"));
    if (!re.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // A text can fit the pattern and still be no finite double: "1e999" matches and is refused
    // here.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<long long> read_whole(const QString& text) {
    static const QRegularExpression re(QStringLiteral(R"(^\s*[+-]?\d+\s*$)"));
    if (!re.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const long long value = text.trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

std::optional<Json> read_seconds(const QString& text) {
    if (auto whole = read_whole(text); whole && *whole >= 0) return Json(*whole);
    if (auto real = read_real(text); real && *real >= 0) return Json(*real);
    return std::nullopt;
}

long long to_int(const QString& text) {
    const auto value = read_real(text);
    if (!value) return 0;
    const double cut = std::trunc(*value);
    // Beyond the range of a whole number the coordinate means nothing; keep it in range.
    if (cut >= static_cast<double>(std::numeric_limits<long long>::max()))
        return std::numeric_limits<long long>::max();
    if (cut <= static_cast<double>(std::numeric_limits<long long>::min()))
        return std::numeric_limits<long long>::min();
    return static_cast<long long>(cut);
}

QStringList split_keywords(const QString& text) {
    QStringList result;
    for (const auto& piece : text.split(QLatin1Char(','))) {
        const auto trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) result << trimmed;
    }
    return result;
}

namespace {

// One "x,y" piece of an offsets text, or nothing when it is no such pair.
std::optional<std::pair<long long, long long>> offset_pair(const QString& piece) {
    const auto parts = piece.split(QLatin1Char(','));
    if (parts.size() != 2) return std::nullopt;
    const auto x = read_whole(parts[0]);
    const auto y = read_whole(parts[1]);
    if (!x || !y) return std::nullopt;
    return std::pair(*x, *y);
}

}  // namespace

std::vector<std::pair<long long, long long>> parse_offsets(const QString& text) {
    std::vector<std::pair<long long, long long>> result;
    if (text.isEmpty()) return result;
    for (const auto& piece : text.split(QLatin1Char(';')))
        if (const auto pair = offset_pair(piece)) result.push_back(*pair);
    return result;
}

std::optional<QString> offsets_problem(const QString& text) {
    for (const auto& piece : text.split(QLatin1Char(';'))) {
        if (piece.trimmed().isEmpty() || offset_pair(piece)) continue;
        return QStringLiteral("「%1」不是 x,y 整数对，保存时会被丢弃").arg(piece.trimmed());
    }
    return std::nullopt;
}

QString value_text(const std::optional<Json>& value) {
    if (!value || value->is_null()) return {};
    // Strings leave before dump(), which would put them in quotes.
    if (value->is_string()) return QString::fromStdString(value->get<std::string>());
    return QString::fromStdString(value->dump());
}

}  // namespace kestrow::gui
