// The run history file: one JSON object per line, only ever appended, read back line
// by line with unreadable lines skipped; the per-hour counts of the chart.
#include <gtest/gtest.h>

#include <fstream>

#include "core/history/run_history.h"
#include "tests/support/temp_dir.h"

namespace kestrow::history {
namespace {

RunRecord record(const QDateTime& end, qint64 seconds, std::string ended = "stopped") {
    RunRecord r;
    r.start = end.addSecs(-seconds);
    r.end = end;
    r.seconds = seconds;
    r.ended = std::move(ended);
    r.mission = "zero_system";
    r.runs = 3;
    r.battles = 7;
    r.events = 2;
    r.recoveries = 1;
    return r;
}

TEST(RunHistory, AppendsOneObjectPerLineAndReadsItBack) {
    test::TempDir dir;
    const auto file = dir / "history.jsonl";
    const QDateTime end = QDateTime::fromString(QStringLiteral("2026-12-15T10:20:30+08:00"), Qt::ISODate);
    ASSERT_TRUE(append(file, record(end, 3600, "run_limit")));
    ASSERT_TRUE(append(file, record(end.addSecs(60), 10, "stuck")));

    const std::string text = test::read_text(file);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    const Json first = Json::parse(text.substr(0, text.find('\n')));
    // Local time with its offset, whatever the machine's zone.
    auto at = [](const Json& v) {
        return QDateTime::fromString(QString::fromStdString(v.get<std::string>()), Qt::ISODate);
    };
    EXPECT_EQ(at(first["start"]), end.addSecs(-3600));
    EXPECT_EQ(at(first["end"]), end);
    EXPECT_EQ(at(first["end"]).offsetFromUtc(), end.toLocalTime().offsetFromUtc());
    EXPECT_EQ(first["seconds"], 3600);
    EXPECT_EQ(first["ended"], "run_limit");
    for (const char* key : {"mission", "runs", "battles", "events", "recoveries", "attempts"})
        EXPECT_TRUE(first.contains(key)) << key;

    const auto records = read_all(file);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].end.toUTC(), end.toUTC());
    EXPECT_EQ(records[0].battles, 7);
    EXPECT_EQ(records[1].ended, "stuck");
}

TEST(RunHistory, NeverRewritesWhatIsThere) {
    test::TempDir dir;
    const auto file = dir.write("history.jsonl", "a line of someone else's\n");
    ASSERT_TRUE(append(file, record(QDateTime::currentDateTime(), 5)));
    const std::string text = test::read_text(file);
    EXPECT_EQ(text.rfind("a line of someone else's\n{", 0), 0u) << text;
}

TEST(RunHistory, UnreadableLinesAreSkippedAndAMissingFileIsEmpty) {
    test::TempDir dir;
    EXPECT_TRUE(read_all(dir / "nothing.jsonl").empty());
    const auto good = to_json(record(QDateTime::currentDateTime(), 5)).dump();
    const auto file = dir.write("history.jsonl", "{broken\n\n[1,2]\n{\"start\": 1, \"end\": 2}\n" + good +
                                                     "\n{\"start\": \"2026-01-01T00:00:00Z\", \"end\"");
    const auto records = read_all(file);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].seconds, 5);
}

TEST(RunHistory, AFolderThatCannotBeWrittenIsReported) {
    test::TempDir dir;
    EXPECT_FALSE(append(dir / "missing" / "history.jsonl", record(QDateTime::currentDateTime(), 1)));
}

TEST(RunHistory, RunsPerHourCountsTheLastDayByTheHourEachRunEnded) {
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-15T12:00:00+00:00"), Qt::ISODate);
    struct Row {
        qint64 ended_ago;  // seconds before now
        int bucket;        // -1: not counted
    };
    const Row rows[] = {{0, 23},         {1, 23},
                        {3599, 23},      {3600, 22},
                        {23 * 3600, 0},  {24 * 3600 - 1, 0},
                        {24 * 3600, -1}, {-10, -1 /* a clock that went back: a run ending in the future */}};
    for (const Row& row : rows) {
        const auto hours = runs_per_hour({record(now.addSecs(-row.ended_ago), 10)}, now);
        for (int i = 0; i < 24; ++i)
            EXPECT_EQ(hours[static_cast<std::size_t>(i)], i == row.bucket ? 1 : 0)
                << "ended " << row.ended_ago << " s ago, bucket " << i;
    }
}

TEST(RunHistory, LastKeepsTheNewest) {
    std::vector<RunRecord> all;
    for (int i = 0; i < 5; ++i)
        all.push_back(record(QDateTime::currentDateTime(), i));
    const auto three = last(all, 3);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three.front().seconds, 2);
    EXPECT_EQ(three.back().seconds, 4);
    EXPECT_EQ(last(all, 10).size(), 5u);
}

TEST(RunHistory, EndedLabelsAreTheOperatorsWords) {
    EXPECT_EQ(ended_label("stopped"), QStringLiteral("手动停止"));
    EXPECT_EQ(ended_label("time_limit"), QStringLiteral("达到时间限制"));
    EXPECT_EQ(ended_label("run_limit"), QStringLiteral("达到局数"));
    EXPECT_EQ(ended_label("something_new"), QStringLiteral("something_new"));
}

}  // namespace
}  // namespace kestrow::history
