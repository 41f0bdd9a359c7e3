#include "core/history/run_history.h"

#include <fstream>

#include "core/config/paths.h"
#include "core/log/log.h"

namespace kestrow::history {

namespace {

QString iso(const QDateTime& time) {
    // With the offset, so that a history read on another machine or after a change
    // of summer time still orders its runs.
    const QDateTime local = time.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

std::optional<QDateTime> parse_time(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const QDateTime time =
        QDateTime::fromString(QString::fromStdString(value.get<std::string>()), Qt::ISODate);
    if (!time.isValid()) return std::nullopt;
    return time.toLocalTime();
}

int count_of(const Json& line, const char* key) {
    const auto it = line.find(key);
    if (it == line.end() || !it->is_number_integer()) return 0;
    return it->get<int>();
}

}  // namespace

std::filesystem::path HISTORY_PATH() {
    return BASE_DIR() / "history.jsonl";
}

Json to_json(const RunRecord& r) {
    return Json{{"start", iso(r.start).toStdString()},
                {"end", iso(r.end).toStdString()},
                {"seconds", r.seconds},
                {"ended", r.ended},
                {"mission", r.mission},
                {"runs", r.runs},
                {"battles", r.battles},
                {"events", r.events},
                {"recoveries", r.recoveries},
                {"attempts", r.attempts}};
}

std::optional<RunRecord> from_json(const Json& line) {
    if (!line.is_object()) return std::nullopt;
    const auto start = line.contains("start") ? parse_time(line["start"]) : std::nullopt;
    const auto end = line.contains("end") ? parse_time(line["end"]) : std::nullopt;
    if (!start || !end) return std::nullopt;
    RunRecord r;
    r.start = *start;
    r.end = *end;
    if (auto it = line.find("seconds"); it != line.end() && it->is_number()) r.seconds = it->get<qint64>();
    if (auto it = line.find("ended"); it != line.end() && it->is_string()) r.ended = it->get<std::string>();
    if (auto it = line.find("mission"); it != line.end() && it->is_string())
        r.mission = it->get<std::string>();
    r.runs = count_of(line, "runs");
    r.battles = count_of(line, "battles");
    r.events = count_of(line, "events");
    r.recoveries = count_of(line, "recoveries");
    r.attempts = count_of(line, "attempts");
    return r;
}

bool append(const std::filesystem::path& file, const RunRecord& record) {
    // One write of the whole line: two programs of one folder (the window and a
    // headless run) never interleave parts of their lines.
    const std::string line = to_json(record).dump() + "\n";
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (out) {
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        out.flush();
    }
    if (!out) {
        log_warning("无法写入运行记录 {}", path_to_utf8(file));
        return false;
    }
    return true;
}

std::vector<RunRecord> read_all(const std::filesystem::path& file) {
    std::vector<RunRecord> records;
    std::ifstream in(file, std::ios::binary);
    std::string text;
    while (std::getline(in, text)) {
        if (text.empty()) continue;
        const Json line = Json::parse(text, nullptr, false);
        if (line.is_discarded()) continue;
        if (auto record = from_json(line)) records.push_back(std::move(*record));
    }
    return records;
}

std::vector<RunRecord> last(const std::vector<RunRecord>& records, std::size_t count) {
    if (records.size() <= count) return records;
    return {records.end() - static_cast<std::ptrdiff_t>(count), records.end()};
}

std::array<int, 24> runs_per_hour(const std::vector<RunRecord>& records, const QDateTime& now) {
    std::array<int, 24> hours{};
    for (const auto& r : records) {
        const qint64 ago = r.end.secsTo(now);
        if (ago < 0 || ago >= 24 * 3600) continue;
        hours[static_cast<std::size_t>(23 - ago / 3600)] += 1;
    }
    return hours;
}

QString ended_label(const std::string& ended) {
    static const std::pair<const char*, const char*> labels[] = {
        {"stopped", "手动停止"},
        {"time_limit", "达到时间限制"},
        {"run_limit", "达到局数"},
        {"target_found", "找到目标"},
        {"stuck", "卡住"},
        {"start_failed", "无法开始"},
        {"season_map_unreached", "未到达赛季图"},
    };
    for (const auto& [key, label] : labels)
        if (ended == key) return QString::fromUtf8(label);
    return QString::fromStdString(ended);
}

}  // namespace kestrow::history
