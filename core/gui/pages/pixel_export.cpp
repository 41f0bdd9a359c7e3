#include "core/gui/pages/pixel_export.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include "core/config/json_depth.h"
#include "core/config/paths.h"

namespace kestrow::gui {

namespace {

using Json = nlohmann::ordered_json;

QString qpath(const std::filesystem::path& path) {
    return QString::fromStdString(path_to_utf8(path));
}

// A free name for the copy of the old file: the time stamp, then a counter should
// two exports fall in the same second.
std::filesystem::path backup_name(const std::filesystem::path& path, const QDateTime& now) {
    const auto base =
        path_to_utf8(path) + ".bak-" + now.toString(QStringLiteral("yyyyMMdd_HHmmss")).toStdString();
    auto candidate = path_from_utf8(base);
    for (int i = 1; std::filesystem::exists(candidate); ++i)
        candidate = path_from_utf8(base + "-" + std::to_string(i));
    return candidate;
}

}  // namespace

ExportResult export_pixel_rule(const std::filesystem::path& path, const std::string& state,
                               const std::vector<PixelSample>& samples, const QDateTime& now) {
    ExportResult result;
    Json rules = Json::array();
    bool keep_old = false;
    QFile old(qpath(path));
    if (old.exists()) {
        if (!old.open(QIODevice::ReadOnly)) {
            result.read_error = old.errorString().toStdString();
            keep_old = true;
        } else {
            const QByteArray bytes = old.readAll();
            old.close();
            try {
                if (json_nested_deeper_than(
                        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
                    throw std::runtime_error("nested more than " + std::to_string(kMaxJsonDepth) +
                                             " levels deep");
                Json parsed = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
                if (parsed.is_array())
                    rules = std::move(parsed);
                else
                    keep_old = true;  // the file starts over as an array
            } catch (const std::exception& e) {
                result.read_error = e.what();
                keep_old = true;
            }
        }
    }

    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (keep_old) {
        const auto backup = backup_name(path, now);
        if (!QFile::copy(qpath(path), qpath(backup))) {
            result.error = "无法保留旧文件 " + path_to_utf8(backup);
            return result;
        }
        result.backup = backup;
    }

    Json entry = Json::object();
    entry["state"] = state;
    entry["mode"] = "all";
    Json points = Json::array();
    for (const auto& s : samples) {
        Json point = Json::object();
        point["rx"] = s.rx;
        point["ry"] = s.ry;
        point["rgb"] = Json::array({s.rgb[0], s.rgb[1], s.rgb[2]});
        points.push_back(point);
    }
    entry["points"] = points;
    rules.push_back(entry);

    const std::string text = rules.dump(2, ' ', false, Json::error_handler_t::replace);
    QSaveFile file(qpath(path));
    // Flushed before commit: commit's own flush may fail unseen (a full disk) and would
    // put the short file in place of the old one.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0 ||
        !file.flush() || !file.commit()) {
        result.error = file.errorString().toStdString();
        return result;
    }
    result.written = true;
    result.total = static_cast<int>(rules.size());
    return result;
}

}  // namespace kestrow::gui
