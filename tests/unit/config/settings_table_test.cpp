#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/config/settings_table.h"

namespace kestrow::settings {
namespace {

using R = Reader;

struct Expected {
    Reader reader;
    Absent absent;
    Json value = nullptr;                       // the default, with Absent::UseDefault
    std::optional<Json> global = std::nullopt;  // the global server's, where it differs
};

struct Case {
    Key key;
    Type type;
    std::vector<Expected> readers;
    Json accepted;  // a stored value the check takes
    Json rejected;  // one it refuses
};

Expected use(Reader who, Json value, std::optional<Json> global = std::nullopt) {
    return {who, Absent::UseDefault, std::move(value), std::move(global)};
}
Expected required(Reader who) {
    return {who, Absent::Required};
}
Expected nothing(Reader who) {
    return {who, Absent::Nothing};
}

// Every key, in document order, with what each of its readers does when it is absent.
const std::vector<Case>& cases() {
    using namespace keys;
    const Json rooms = {"room_event", "room_rest", "room_battle", "room_elite"};
    const Json entry_cn = {""}, entry_global = {"M"};
    const Json exit_cn = {"ESC", "返回", "关闭"}, exit_global = {"ESC", "退出", "_J"};
    static const std::vector<Case> all = {
        {TEMPLATE_PROFILE,
         Type::Text,
         {use(R::Profile, "templates_global"), use(R::Run, "templates_cn"), use(R::Cli, "templates_cn"),
          nothing(R::SeasonReroll), nothing(R::SettingsPage), nothing(R::DebugGrabber)},
         "templates_cn",
         1},
        {GAME, Type::Object, {required(R::Run)}, Json::object(), Json::array()},
        {RESOLUTION, Type::WholePair, {required(R::Run)}, {1920, 1080}, {1920}},
        {CAPTURE_METHOD,
         Type::Text,
         {use(R::Run, "framepool"), use(R::DebugGrabber, "framepool"), use(R::SettingsPage, "framepool"),
          use(R::RunPage, "framepool"), use(R::Cli, "framepool")},
         "printwindow",
         true},
        {INPUT_BACKEND,
         Type::Text,
         {use(R::Run, "postmessage"), use(R::SettingsPage, "postmessage"), use(R::RunPage, "postmessage"),
          use(R::Cli, "postmessage")},
         "adb",
         Json::array()},
        {PREV_INPUT_BACKEND, Type::Text, {use(R::RunPage, "postmessage"), use(R::Cli, "postmessage")}, "", 0},
        {PREV_CAPTURE_METHOD, Type::Text, {use(R::RunPage, "framepool"), use(R::Cli, "framepool")}, "", 0},
        {MISSION,
         Type::Text,
         {use(R::Run, "zero_system"), use(R::RunPage, "zero_system")},
         "season_reroll",
         2},
        {MODE, Type::Text, {use(R::SettingsPage, "pc")}, "emulator", false},
        {RETREAT_ON_FIRST_FLOOR,
         Type::Boolean,
         {use(R::Run, false), use(R::StateActions, false), use(R::SettingsPage, false)},
         true,
         "true"},
        {PREVENT_LOCK, Type::Boolean, {use(R::Run, true), use(R::SettingsPage, true)}, false, 0},
        {KEEP_MOUSE,
         Type::Boolean,
         {use(R::Run, false), use(R::SettingsPage, false), use(R::Cli, false)},
         true,
         1},
        {CODEX_USE_BTN1, Type::Boolean, {use(R::Run, true), use(R::SettingsPage, true)}, false, nullptr},
        {ROOM_PRIORITY,
         Type::TextList,
         {use(R::StateActions, rooms), use(R::SettingsPage, rooms)},
         {"room_rest"},
         {"room_rest", 3}},
        {CLICK_POINTS, Type::Object, {required(R::Run), nothing(R::SettingsPage)}, Json::object(), "x"},
        {BUFF_FIRST_REGION,
         Type::Region,
         {nothing(R::StateActions)},
         {300, 300, 400, 200.5},
         {300, 300, 400}},
        {CLICK_OFFSETS, Type::Object, {use(R::Run, Json::object())}, Json::object(), Json::array()},
        {CARD_HAND, Type::Object, {}, Json::object(), 0},
        {COMBAT, Type::Object, {}, Json::object(), 0},
        {MAX_TURNS_PER_BATTLE, Type::WholeNumber, {nothing(R::SettingsPage)}, 20, "20"},
        {CARD_PLAY_DELAY, Type::Real, {nothing(R::SettingsPage)}, 0.5, "0.5"},
        {TARGET_DELAY, Type::Real, {nothing(R::SettingsPage)}, 0.3, nullptr},
        {END_TURN_DELAY, Type::Real, {nothing(R::SettingsPage)}, 1, false},
        {TIMING, Type::Object, {required(R::Run)}, Json::object(), 0},
        {SCREENSHOT_INTERVAL, Type::Real, {required(R::StateActions), nothing(R::SettingsPage)}, 0.3, "0.3"},
        {POST_CLICK_WAIT,
         Type::Real,
         {use(R::Run, 1.0), required(R::StateActions), use(R::SettingsPage, 1.0)},
         2,
         "1"},
        {STATE_CHECK_RETRIES, Type::WholeNumber, {nothing(R::SettingsPage)}, 3.0, "3"},
        {OCR_BACKEND,
         Type::Text,
         {use(R::SeasonReroll, "windows"), use(R::SettingsPage, "windows"), use(R::Cli, "windows")},
         "paddle",
         0},
        {OCR_KEYWORD,
         Type::Text,
         {use(R::SeasonReroll, "移除2张所选卡牌"), use(R::SettingsPage, "移除2张所选卡牌")},
         "攻击",
         ""},
        {OCR_ENTRY_KEYWORDS,
         Type::TextList,
         {use(R::SeasonReroll, entry_cn, entry_global), use(R::SettingsPage, entry_cn, entry_global)},
         Json::array(),
         "M"},
        {OCR_EXIT_KEYWORDS,
         Type::TextList,
         {use(R::SeasonReroll, exit_cn, exit_global), use(R::SettingsPage, exit_cn, exit_global)},
         {"ESC"},
         {"ESC", nullptr}},
        {OCR_EXIT_KEYWORD_OFFSETS,
         Type::PairList,
         {use(R::SeasonReroll, Json::array()), use(R::SettingsPage, Json::array())},
         {{0, -20}, {0, 0}},
         {{0, -20, 1}}},
        {OCR_BUFF_REGION,
         Type::Region,
         {nothing(R::SeasonReroll), use(R::SettingsPage, {0, 0, 1920, 1080})},
         {0, 0, 10, 10},
         {0, 0, "10", 10}},
        {OCR_BUFF_OCR_KEYWORD, Type::Text, {use(R::SettingsPage, "")}, "x", 0},
        {OCR_SEASON_MAP_SECONDS, Type::Real, {use(R::SeasonReroll, 60), use(R::SettingsPage, 60)}, 0, -1},
        {WATCHDOG_STUCK_SECONDS, Type::Real, {use(R::Watchdog, 180), use(R::SettingsPage, 180)}, 0, -1},
        {WATCHDOG_RESTART_PACKAGE,
         Type::Text,
         {use(R::Watchdog, ""), use(R::SettingsPage, "")},
         "com.example.game",
         Json::object()},
        {WATCHDOG_BATTLE_SECONDS, Type::Real, {use(R::Watchdog, 900), use(R::SettingsPage, 900)}, 0, -1},
        {WATCHDOG_LOADING_SECONDS,
         Type::Real,
         {use(R::Watchdog, 300), use(R::SettingsPage, 300)},
         45.5,
         "300"},
        {WATCHDOG_MAX_RESTARTS, Type::WholeNumber, {use(R::Watchdog, 3), use(R::SettingsPage, 3)}, 0, 1.5},
        {NOTIFY_WEBHOOK_URL,
         Type::Text,
         {use(R::Notifier, ""), use(R::SettingsPage, "")},
         "http://127.0.0.1/x",
         Json::array()},
        {STOP_MAX_RUNS, Type::WholeNumber, {use(R::Run, 0), use(R::SettingsPage, 0), use(R::Cli, 0)}, 5, 1.5},
        {STOP_MAX_MINUTES, Type::Real, {use(R::Run, 0), use(R::SettingsPage, 0), use(R::Cli, 0)}, 90.5, -1},
        {STOP_AT, Type::Text, {use(R::Run, ""), use(R::SettingsPage, "")}, "23:05", "24:00"},
        {SCHEDULE_START_AT, Type::Text, {use(R::RunPage, ""), use(R::SettingsPage, "")}, "07:30", "7:30"},
        {NOTIFY_PRESET,
         Type::Text,
         {use(R::Notifier, "generic"), use(R::SettingsPage, "generic")},
         "bark",
         1},
        {NOTIFY_EVENTS,
         Type::TextList,
         {use(R::Notifier, {"run_ended", "stuck", "target_found"}),
          use(R::SettingsPage, {"run_ended", "stuck", "target_found"})},
         {"stuck"},
         "stuck"},
        {STATUS_PAGE_ENABLED, Type::Boolean, {use(R::RunPage, false), use(R::SettingsPage, false)}, true, 1},
        {STATUS_PAGE_ADDRESS,
         Type::Text,
         {use(R::RunPage, "127.0.0.1"), use(R::SettingsPage, "127.0.0.1")},
         "0.0.0.0",
         Json::array()},
        {STATUS_PAGE_PORT,
         Type::WholeNumber,
         {use(R::RunPage, 8765), use(R::SettingsPage, 8765)},
         8080,
         70000},
        {STATUS_PAGE_TOKEN, Type::Text, {use(R::RunPage, ""), use(R::SettingsPage, "")}, "abc", 5},
        {JOURNAL_MAX_FRAMES, Type::WholeNumber, {use(R::Run, 200)}, 0, -1},
        {JOURNAL_MAX_MEGABYTES, Type::Real, {use(R::Run, 200)}, 0.5, "1"},
    };
    return all;
}

TEST(SettingsTable, EveryKeyHasItsTypeDefaultsPerReaderAndCheck) {
    const auto& rows = table();
    ASSERT_EQ(rows.size(), cases().size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Case& c = cases()[i];
        const Setting& row = rows[i];
        SCOPED_TRACE(c.key.text());
        ASSERT_EQ(row.key, c.key);
        EXPECT_EQ(find(c.key), &row);
        EXPECT_EQ(row.type, c.type);
        EXPECT_TRUE(accepts(c.key, c.accepted)) << c.accepted.dump();
        EXPECT_FALSE(accepts(c.key, c.rejected)) << c.rejected.dump();
        ASSERT_EQ(row.readers.size(), c.readers.size());
        for (const Expected& e : c.readers) {
            SCOPED_TRACE(static_cast<int>(e.reader));
            EXPECT_EQ(absent_rule(c.key, e.reader), e.absent);
            const auto other = default_of(c.key, e.reader, false);
            const auto global = default_of(c.key, e.reader, true);
            if (e.absent == Absent::UseDefault) {
                ASSERT_TRUE(other && global);
                EXPECT_EQ(*other, e.value);
                EXPECT_EQ(*global, e.global.value_or(e.value));
            } else {
                EXPECT_FALSE(other || global);
            }
        }
    }
}

TEST(SettingsTable, ReadsTakeTheStoredValueOfTheRightKindElseTheReadersDefault) {
    const Document doc(Json::parse(R"({"game": {"capture_method": 3, "input_backend": "adb"},
                                       "template_profile": "templates_global"})"));
    EXPECT_EQ(value<std::string>(doc, keys::CAPTURE_METHOD, R::Run), "framepool");
    EXPECT_EQ(value<std::string>(doc, keys::INPUT_BACKEND, R::Run), "adb");
    EXPECT_EQ(value<std::string>(doc, keys::MISSION, R::RunPage), "zero_system");
    EXPECT_EQ(value<std::string>(Document(), keys::TEMPLATE_PROFILE, R::Profile), "templates_global");
    EXPECT_EQ(value<std::string>(Document(), keys::TEMPLATE_PROFILE, R::Run), "templates_cn");
    EXPECT_EQ(shown(doc, keys::OCR_EXIT_KEYWORDS, R::SettingsPage, global_server(doc)),
              Json({"ESC", "退出", "_J"}));
    EXPECT_EQ(shown(doc, keys::SCREENSHOT_INTERVAL, R::SettingsPage), std::nullopt);
    EXPECT_EQ(stored_text(doc, keys::CAPTURE_METHOD), std::nullopt);
}

TEST(SettingsTable, RequiredReadsFailNamingTheKey) {
    const Document doc;
    try {
        (void)value<double>(doc, keys::SCREENSHOT_INTERVAL, R::StateActions);
        FAIL() << "no error";
    } catch (const ConfigKeyError& e) {
        EXPECT_EQ(e.key(), "timing.screenshot_interval");
        EXPECT_STREQ(e.what(), "缺少配置项 timing.screenshot_interval");
    }
    EXPECT_THROW((void)default_value<double>(keys::POST_CLICK_WAIT, R::StateActions), ConfigKeyError);
    EXPECT_EQ(default_value<double>(keys::POST_CLICK_WAIT, R::Run), 1.0);
}

TEST(SettingsTable, RequiredKeysInDocumentOrder) {
    // card_hand and combat are not among them: nothing reads them.
    const std::vector<KeyPath> at_start = {{"game"}, {"game", "resolution"}, {"click_points"}, {"timing"}};
    EXPECT_EQ(required_keys({R::Run}), at_start);
    auto in_turns = at_start;
    in_turns.push_back({"timing", "screenshot_interval"});
    in_turns.push_back({"timing", "post_click_wait"});
    EXPECT_EQ(required_keys({R::Run, R::StateActions}), in_turns);
}

// Values of the right type that their readers still refuse, and why, in the words the
// log and the Settings page show.
TEST(SettingsTable, RefusalsSayWhy) {
    struct Case {
        Key key;
        Json value;
        const char* why;  // in the reason; nullptr: taken
    };
    using namespace keys;
    const std::vector<Case> cases = {
        {WATCHDOG_RESTART_PACKAGE, "", nullptr},
        {WATCHDOG_RESTART_PACKAGE, "com.example.game", nullptr},
        {WATCHDOG_RESTART_PACKAGE, "bad package!", "第 4 个字符不是英文字母、数字、下划线或点"},
        {WATCHDOG_RESTART_PACKAGE, "com." + std::string(30000, 'a'), "超过安卓的上限 223"},
        {WATCHDOG_RESTART_PACKAGE, 42, "不是文本"},
        {NOTIFY_WEBHOOK_URL, "", nullptr},
        {NOTIFY_WEBHOOK_URL, "  ", nullptr},
        {NOTIFY_WEBHOOK_URL, "https://example.org/hook?token=abc", nullptr},
        {NOTIFY_WEBHOOK_URL, "example.org/hook", "只接受 http:// 或 https:// 开头的地址"},
        {NOTIFY_WEBHOOK_URL, "http:///hook", "地址中没有主机名"},
        {OCR_KEYWORD, "移除2张所选卡牌", nullptr},
        {OCR_KEYWORD, " \u3000", "目标关键词为空"},
        {OCR_BUFF_REGION, {0, 0, 1920, 1080}, nullptr},
        {OCR_BUFF_REGION, {100, 300, 0, 300}, "区域的宽和高须大于 0"},
        {OCR_BUFF_REGION, {1920, 0, 10, 10}, "区域左上角须在 1920×1080 画面之内"},
        {OCR_BUFF_REGION, {0, 0, 10}, "不是 [x, y, 宽, 高]"},
        {OCR_SEASON_MAP_SECONDS, -1, "不是有效的数字"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.text() + " = " + c.value.dump().substr(0, 60));
        const auto why = refusal(c.key, c.value);
        EXPECT_EQ(accepts(c.key, c.value), c.why == nullptr);
        if (!c.why) {
            EXPECT_FALSE(why) << *why;
        } else {
            ASSERT_TRUE(why);
            EXPECT_NE(why->find(c.why), std::string::npos) << *why;
        }
    }
}

TEST(SettingsTable, OnlyTheExactGlobalProfileIsTheGlobalServer) {
    for (const auto& [profile, global] : std::vector<std::pair<Json, bool>>{
             {"templates_global", true}, {"templates_cn", false}, {"Templates_Global", false}, {1, false}})
        EXPECT_EQ(global_server(Document(Json{{"template_profile", profile}})), global) << profile.dump();
    EXPECT_FALSE(global_server(Document()));
}

TEST(SettingsTable, StuckSecondsMustBeAFiniteNonNegativeNumber) {
    EXPECT_TRUE(accepts(keys::WATCHDOG_STUCK_SECONDS, 0.5));
    EXPECT_FALSE(accepts(keys::WATCHDOG_STUCK_SECONDS, std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(accepts(keys::WATCHDOG_STUCK_SECONDS, "180"));
}

}  // namespace
}  // namespace kestrow::settings
