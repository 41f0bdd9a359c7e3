#include "core/diagnostics/diagnostic_bundle.h"

#include <QDateTime>
#include <QSaveFile>
#include <QSysInfo>
#include <QUrl>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/config/paths.h"
#include "core/diagnostics/zip_writer.h"
#include "core/log/log.h"

#ifndef KESTROW_VERSION
#define KESTROW_VERSION "0"
#endif

namespace kestrow::diagnostics {

namespace {

namespace fs = std::filesystem;

std::optional<QByteArray> read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

bool secret_name(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* word : {"token", "secret", "password"})
        if (name.find(word) != std::string::npos) return true;
    return false;
}

// An address may carry its secret anywhere but in its scheme and host (a path
// segment, the query, the user part): only those two are kept.
std::string redacted_url(const std::string& text) {
    if (text.empty()) return text;
    const QUrl url(QString::fromStdString(text));
    if (!url.isValid() || url.host().isEmpty()) return "***";
    return (url.scheme() + QStringLiteral("://") + url.host() + QStringLiteral("/***")).toStdString();
}

void redact(Json& node) {
    if (!node.is_object()) {
        if (node.is_array())
            for (auto& e : node)
                redact(e);
        return;
    }
    for (auto& [name, value] : node.items()) {
        if (value.is_string() && secret_name(name)) {
            value = "***";
        } else if (value.is_string() && name.find("url") != std::string::npos) {
            value = redacted_url(value.get<std::string>());
        } else {
            redact(value);
        }
    }
}

std::optional<fs::path> newest_log(const fs::path& logs) {
    std::error_code ec;
    std::optional<fs::path> best;
    fs::file_time_type best_time{};
    for (const auto& entry : fs::directory_iterator(logs, ec)) {
        if (!entry.is_regular_file(ec) || entry.path().extension() != ".log") continue;
        const auto time = entry.last_write_time(ec);
        if (!best || time > best_time) {
            best = entry.path();
            best_time = time;
        }
    }
    return best;
}

// The newest `count` files of the journal folder (its sub-folders included), oldest
// first, with their names relative to it.
std::vector<fs::path> newest_journal_files(const fs::path& journal, int count) {
    std::error_code ec;
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    if (!fs::is_directory(journal, ec)) return {};
    for (auto it = fs::recursive_directory_iterator(journal, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec)) files.emplace_back(it->last_write_time(ec), it->path());
    }
    std::sort(files.begin(), files.end());
    if (files.size() > static_cast<std::size_t>(std::max(count, 0)))
        files.erase(files.begin(), files.end() - count);
    std::vector<fs::path> out;
    for (auto& [time, file] : files)
        out.push_back(file);
    return out;
}

QByteArray last_lines(const QByteArray& text, int count) {
    qsizetype at = text.size();
    if (at > 0 && text.endsWith('\n')) --at;
    for (int n = 0; n < count && at > 0; ++n) {
        at = text.lastIndexOf('\n', at - 1);
        if (at < 0) return text;
    }
    return at <= 0 ? text : text.mid(at + 1);
}

}  // namespace

Json redact_secrets(Json data) {
    redact(data);
    return data;
}

QString version_text() {
    return QStringLiteral("Kestrow %1\nQt %2\n系统: %3 (%4 %5)\nCPU: %6\n生成时间: %7\n")
        .arg(QStringLiteral(KESTROW_VERSION), QString::fromLatin1(qVersion()), QSysInfo::prettyProductName(),
             QSysInfo::kernelType(), QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture(),
             QDateTime::currentDateTime().toString(Qt::ISODate));
}

QByteArray make_bundle(const BundleInputs& in) {
    ZipWriter zip;
    zip.add(QStringLiteral("version.txt"), version_text().toUtf8());

    const auto log = in.log_file ? in.log_file : newest_log(in.base_dir / "logs");
    if (log) {
        if (auto bytes = read_file(*log))
            zip.add(QStringLiteral("logs/") + QString::fromStdString(path_to_utf8(log->filename())), *bytes);
    }

    if (auto bytes = read_file(in.base_dir / "config.json")) {
        const Json data = Json::parse(bytes->constData(), bytes->constData() + bytes->size(), nullptr, false);
        // A document that does not parse cannot be cleaned of its secrets, so it stays
        // out; the note says why.
        if (data.is_discarded())
            zip.add(QStringLiteral("config.txt"), QByteArrayLiteral("config.json 无法解析，未包含\n"));
        else
            zip.add(QStringLiteral("config.json"), QByteArray::fromStdString(redact_secrets(data).dump(2)));
    }

    if (auto bytes = read_file(in.base_dir / "history.jsonl"))
        zip.add(QStringLiteral("history.jsonl"), last_lines(*bytes, 200));

    const fs::path journal = in.base_dir / "journal";
    for (const auto& file : newest_journal_files(journal, in.journal_frames)) {
        std::error_code ec;
        const auto relative = fs::relative(file, journal, ec);
        if (ec) continue;
        if (auto bytes = read_file(file))
            zip.add(QStringLiteral("journal/") + QString::fromStdString(path_to_utf8(relative))
                                                     .replace(QLatin1Char('\\'), QLatin1Char('/')),
                    *bytes);
    }
    return zip.finish();
}

std::optional<fs::path> write_bundle(const BundleInputs& in) {
    const fs::path dir = in.base_dir / "debug";
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path file =
        dir /
        ("kestrow_diagnostics_" +
         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")).toStdString() + ".zip");
    QSaveFile out(QString::fromStdString(path_to_utf8(file)));
    if (!out.open(QIODevice::WriteOnly) || out.write(make_bundle(in)) < 0 || !out.commit()) {
        log_error("无法写入诊断包 {}", path_to_utf8(file));
        return std::nullopt;
    }
    log_info("诊断包已导出: {}", path_to_utf8(file));
    return file;
}

}  // namespace kestrow::diagnostics
