// kestrow-cli history: the runs of history.jsonl in the program folder, oldest first.
#include <QDateTime>

#include <iostream>

#include "app/cli/commands.h"
#include "core/history/run_history.h"

namespace kestrow::cli {

int cmd_history(const CliContext& ctx) {
    const auto records = history::read_all(history::HISTORY_PATH());
    if (ctx.json) {
        // One object per line, as the file holds them.
        for (const auto& r : records)
            std::cout << history::to_json(r).dump() << '\n';
        std::cout.flush();
        return 0;
    }
    if (records.empty()) {
        std::cout << "no runs recorded\n";
        return 0;
    }
    std::cout << "start                end                  seconds  ended         runs  battles  events  "
                 "recoveries\n";
    for (const auto& r : records) {
        const QString line = QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8")
                                 .arg(r.start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                                 .arg(r.end.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                                 .arg(r.seconds, 7)
                                 .arg(QString::fromStdString(r.ended), -12)
                                 .arg(r.mission == "season_reroll" ? r.attempts : r.runs, 4)
                                 .arg(r.battles, 7)
                                 .arg(r.events, 6)
                                 .arg(r.recoveries, 10);
        std::cout << line.toStdString() << '\n';
    }
    const auto hours = history::runs_per_hour(records, QDateTime::currentDateTime());
    int last_day = 0;
    for (int n : hours)
        last_day += n;
    std::cout << records.size() << " runs, " << last_day << " in the last 24 hours" << std::endl;
    return 0;
}

const Command kHistoryCommand{
    .name = "history",
    .summary = "the runs of history.jsonl, oldest first",
    .options = {{"json", "", "one JSON object per run and line, as the file holds them"}},
    .run = cmd_history};

}  // namespace kestrow::cli
