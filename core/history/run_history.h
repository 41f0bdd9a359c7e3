#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/config/document.h"

// The run history: one JSON object per line in history.jsonl beside the program, one
// line per run, only ever appended. A line is written whole with one write and a
// flush, so a crash leaves at most the last line cut short, and a reader skips a line
// it cannot read instead of giving up on the file.
namespace kestrow::history {

// One run as the history keeps it.
struct RunRecord {
    QDateTime start;  // local time
    QDateTime end;
    qint64 seconds = 0;   // time the run was running, pauses left out
    std::string ended;    // how it ended: the run end key ("stopped", "time_limit", "stuck", ...)
    std::string mission;  // "zero_system", "season_reroll"
    int runs = 0;
    int battles = 0;
    int events = 0;
    int recoveries = 0;
    int attempts = 0;  // season reroll attempts
};

// history.jsonl in the program folder.
std::filesystem::path HISTORY_PATH();

Json to_json(const RunRecord& record);
// Nothing for an object that lacks the start or the end, or holds a wrong type.
std::optional<RunRecord> from_json(const Json& line);

// Appends one line; false (and a WARNING naming the file) when it cannot be written.
bool append(const std::filesystem::path& file, const RunRecord& record);

// Every readable line in file order; a missing file is an empty history.
std::vector<RunRecord> read_all(const std::filesystem::path& file);

// The last `count` records of `records`, newest last.
std::vector<RunRecord> last(const std::vector<RunRecord>& records, std::size_t count);

// How many runs ended in each of the 24 hours before `now`: index 23 is the hour that
// ends at `now`, index 0 the one that began 24 hours before it.
std::array<int, 24> runs_per_hour(const std::vector<RunRecord>& records, const QDateTime& now);

// The operator's words for how a run ended ("停止", "完成", ...); the key itself for
// one it does not know.
QString ended_label(const std::string& ended);

}  // namespace kestrow::history
