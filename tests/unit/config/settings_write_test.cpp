// Writes by key: one row per case, what the document held, the key and value written,
// what the answer says and what the document holds afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config/config_manager.h"
#include "core/config/settings_write.h"
#include "tests/support/temp_dir.h"

namespace kestrow::settings {
namespace {

struct WriteCase {
    const char* name;
    Json before;
    Key key;
    Json value;
    WriteOutcome outcome;
    Json after;  // the whole document
};

class WriteByKey : public testing::TestWithParam<WriteCase> {};

TEST_P(WriteByKey, WritesWhatTheTableTakes) {
    const auto& c = GetParam();
    Document doc(c.before);
    const Written written = write(doc, c.key, c.value);
    EXPECT_EQ(written.key, c.key);
    EXPECT_EQ(written.text(), c.key.text());
    EXPECT_EQ(written.outcome, c.outcome);
    EXPECT_EQ(written.changed(), c.outcome == WriteOutcome::Changed);
    EXPECT_EQ(written.refused(), written.refusal.has_value());
    EXPECT_EQ(doc.dump(), dump_document(c.after));
}

const Json kGame = {{"game", {{"capture_method", "framepool"}, {"mode", "pc"}}}};

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteByKey,
    testing::Values(
        WriteCase{"new_value_changes",
                  kGame,
                  keys::CAPTURE_METHOD,
                  "adb",
                  WriteOutcome::Changed,
                  {{"game", {{"capture_method", "adb"}, {"mode", "pc"}}}}},
        WriteCase{"equal_value_leaves_the_document", kGame, keys::CAPTURE_METHOD, "framepool",
                  WriteOutcome::Unchanged, kGame},
        // A real where a whole number was stored changes the file ("3" becomes "3.0").
        WriteCase{"real_over_whole_number_changes",
                  {{"timing", {{"state_check_retries", 3}}}},
                  keys::STATE_CHECK_RETRIES,
                  3.0,
                  WriteOutcome::Changed,
                  {{"timing", {{"state_check_retries", 3.0}}}}},
        WriteCase{"absent_key_is_appended_to_its_object",
                  kGame,
                  keys::PREVENT_LOCK,
                  true,
                  WriteOutcome::Changed,
                  {{"game", {{"capture_method", "framepool"}, {"mode", "pc"}, {"prevent_lock", true}}}}},
        WriteCase{"missing_object_is_made",
                  Json::object(),
                  keys::STOP_MAX_RUNS,
                  5,
                  WriteOutcome::Changed,
                  {{"stop", {{"max_runs", 5}}}}},
        WriteCase{"object_of_the_way_that_is_no_object_is_replaced",
                  {{"stop", "none"}},
                  keys::STOP_AT,
                  "07:30",
                  WriteOutcome::Changed,
                  {{"stop", {{"at", "07:30"}}}}},
        WriteCase{"top_level_key",
                  Json::object(),
                  keys::TEMPLATE_PROFILE,
                  "templates_global",
                  WriteOutcome::Changed,
                  {{"template_profile", "templates_global"}}},
        WriteCase{"wrong_type_refused", kGame, keys::CAPTURE_METHOD, 3, WriteOutcome::Refused, kGame},
        WriteCase{"negative_seconds_refused", Json::object(), keys::WATCHDOG_STUCK_SECONDS, -5,
                  WriteOutcome::Refused, Json::object()},
        WriteCase{"port_out_of_range_refused", Json::object(), keys::STATUS_PAGE_PORT, 70000,
                  WriteOutcome::Refused, Json::object()},
        WriteCase{"no_clock_time_refused", Json::object(), keys::SCHEDULE_START_AT, "25:00",
                  WriteOutcome::Refused, Json::object()},
        WriteCase{"unknown_key_refused", kGame, Key{"game", "colour"}, "red", WriteOutcome::Refused, kGame},
        // What a reader refuses beyond the check is stored as typed: the page marks it
        // where it was typed, and the reader goes without it.
        WriteCase{"reader_refusal_is_still_written",
                  Json::object(),
                  keys::NOTIFY_WEBHOOK_URL,
                  "ftp://example.org/hook",
                  WriteOutcome::Changed,
                  {{"notify", {{"webhook_url", "ftp://example.org/hook"}}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteByKey, ARefusalSaysWhy) {
    Document doc;
    EXPECT_EQ(write(doc, keys::CAPTURE_METHOD, 3).refusal, "不是文本");
    EXPECT_EQ(write(doc, Key{"game", "colour"}, "red").refusal, "不是已知的配置项");
    EXPECT_EQ(write(doc, keys::CAPTURE_METHOD, "adb").refusal, std::nullopt);
}

TEST(WriteByKey, SeveralKeysUnderOneLock) {
    Document doc(kGame);
    std::vector<std::string> changed;
    doc.write([&](Json& data) {
        for (const auto& [key, value] : std::vector<std::pair<Key, Json>>{
                 {keys::CAPTURE_METHOD, "adb"}, {keys::MODE, "pc"}, {keys::INPUT_BACKEND, "adb"}})
            if (const auto w = write(data, key, value); w.changed()) changed.push_back(w.text());
        return 0;
    });
    EXPECT_EQ(changed, (std::vector<std::string>{"game.capture_method", "game.input_backend"}));
}

TEST(WriteMember, WritesOneMemberOfAnOpenObject) {
    Json data = {{"click_points", {{"codex_first", {400, 500}}}}};
    Written w = write_member(data, keys::CLICK_POINTS, "codex_first", Json::array({400, 500}));
    EXPECT_EQ(w.outcome, WriteOutcome::Unchanged);
    EXPECT_EQ(w.text(), "click_points.codex_first");
    w = write_member(data, keys::CLICK_POINTS, "codex_first", Json::array({1, 2}));
    EXPECT_TRUE(w.changed());
    w = write_member(data, keys::CLICK_POINTS, "end_turn", Json::array({3, 4}));
    EXPECT_TRUE(w.changed());
    EXPECT_EQ(data, (Json{{"click_points", {{"codex_first", {1, 2}}, {"end_turn", {3, 4}}}}}));
}

TEST(WriteMember, ReplacesAStoredValueThatIsNoObjectAndRefusesAKeyThatIsNone) {
    Json data = {{"click_points", "none"}};
    EXPECT_TRUE(write_member(data, keys::CLICK_POINTS, "end_turn", Json::array({3, 4})).changed());
    EXPECT_EQ(data, (Json{{"click_points", {{"end_turn", {3, 4}}}}}));
    EXPECT_TRUE(write_member(data, keys::MODE, "x", 1).refused());
    EXPECT_TRUE(write_member(data, Key{"", "nowhere"}, "x", 1).refused());
    EXPECT_EQ(data, (Json{{"click_points", {{"end_turn", {3, 4}}}}}));
}

TEST(EnsureObject, MakesAMissingObjectAndKeepsOne) {
    Json data = {{"timing", {{"post_click_wait", 0.5}}}};
    EXPECT_EQ(ensure_object(data, keys::TIMING).outcome, WriteOutcome::Unchanged);
    EXPECT_TRUE(ensure_object(data, keys::COMBAT).changed());
    EXPECT_TRUE(ensure_object(data, keys::MODE).refused());
    EXPECT_EQ(data, (Json{{"timing", {{"post_click_wait", 0.5}}}, {"combat", Json::object()}}));
}

TEST(ManagerWrite, WritesTheCurrentDocumentAndSavesNothing) {
    test::TempDir dir;
    const auto path = dir.write("config.json", R"({"game": {"mission": "zero_system"}})");
    ConfigManager manager(path, false);
    EXPECT_TRUE(manager.write(keys::MISSION, "season_reroll").changed());
    EXPECT_EQ(manager.write(keys::MISSION, "season_reroll").outcome, WriteOutcome::Unchanged);
    EXPECT_TRUE(manager.write(keys::MISSION, 7).refused());
    EXPECT_EQ(value<std::string>(*manager.data(), keys::MISSION, Reader::RunPage), "season_reroll");
    manager.set_profile("templates_global");
    EXPECT_EQ(manager.profile(), "templates_global");
    EXPECT_TRUE(manager.section("ocr").set("backend", "paddle").changed());
    EXPECT_TRUE(manager.section("ocr").set("nothing_reads_this", "x").refused());
    EXPECT_EQ(test::read_text(path), R"({"game": {"mission": "zero_system"}})");
}

}  // namespace
}  // namespace kestrow::settings
