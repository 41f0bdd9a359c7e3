// The season-map reroll of kestrow-cli run against the simulated game, through the
// real adb with a private adb server: attempts that offer only look-alike buffs are
// rerolled, the target is taken on the first attempt that offers it, on its drawn
// text, the operator is told and the run stops, without a stray tap.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/simulated_device.h"
#include "tests/support/temp_dir.h"

namespace kestrow::test {
namespace {

constexpr const char* kTarget = "移除2张所选卡牌";
constexpr const char* kTargetTraditional = "移除2張所選卡牌";

bool is_target(const nlohmann::json& offer) {
    return offer["text"] == kTarget || offer["text"] == kTargetTraditional;
}

struct SeasonCase {
    const char* name;
    const char* seed;
    const char* buff_script;  // the simulator's --buff-script
    const char* profile;      // the program folder's template profile
    int target_attempt;       // the attempt on which the seed first offers the target
    const char* target_text;  // as the game shows it
};

void PrintTo(const SeasonCase& c, std::ostream* os) {
    *os << c.name;
}

// The simulated game's program folder set up for the season mission: the lobby's
// "M" to enter, its ESC and the dialog's "退出" to leave. The global profile reads
// the offers in either script; its templates are the simulator's own, renamed.
void export_season_folder(const TempDir& dir, const std::string& profile) {
    ASSERT_TRUE(export_program_folder(dir.path(), [&](nlohmann::ordered_json& config) {
        config["template_profile"] = profile;
        config["game"]["mission"] = "season_reroll";
        config["ocr"]["backend"] = "windows";
        config["ocr"]["entry_keywords"] = {"M"};
        config["ocr"]["exit_keywords"] = {"ESC", "退出"};
    }));
    const auto templates = dir / "templates";
    if (profile != "templates_cn") {
        std::filesystem::rename(templates / "templates_cn", templates / profile);
        std::filesystem::rename(templates / "templates_colors" / "templates_cn.json",
                                templates / "templates_colors" / (profile + ".json"));
    }
}

class SeasonEndToEnd : public ::testing::TestWithParam<SeasonCase> {};

TEST_P(SeasonEndToEnd, RerollsUntilTheTargetShowsTakesItOnItsTextNotifiesAndStops) {
    const SeasonCase& c = GetParam();
    TempDir dir;
    export_season_folder(dir, c.profile);
    const auto event_log = dir / "events.jsonl";
    SimulatedDevice device(event_log,
                           {"--start", "season_lobby", "--seed", c.seed, "--buff-script", c.buff_script});
    ASSERT_FALSE(device.serial().empty()) << "the simulated device did not start: " << device.banner();

    QProcess cli;
    cli.setProcessEnvironment(device.env());
    cli.start(program_dir() + "/kestrow-cli",
              {"--base", QString::fromStdString(dir.path().string()), "run", "--device",
               QString::fromStdString(device.serial()), "--seconds", "900", "--json"});
    ASSERT_TRUE(cli.waitForFinished(16 * 60 * 1000)) << "the run did not stop";
    const std::string out = cli.readAllStandardOutput().toStdString();
    const std::string err = cli.readAllStandardError().toStdString();
    ASSERT_EQ(cli.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(cli.exitCode(), 0) << err;

    // The notice carries the keyword as configured, whichever script the card showed.
    const auto result = nlohmann::json::parse(out);
    ASSERT_TRUE(result.contains("notice")) << "no buff was found: " << err;
    EXPECT_EQ(result["notice"], kTarget);
    EXPECT_NE(err.find(std::string("找到目标Buff: ") + kTarget), std::string::npos) << err;
    EXPECT_EQ(err.find("已运行 900 秒"), std::string::npos) << "stopped by the time limit";
    EXPECT_EQ(err.find("运行错误"), std::string::npos) << err;
    EXPECT_NE(err.find("=== 运行结束 ==="), std::string::npos);

    int strays = 0, buff_taps = 0, taps_after_claim = 0;
    bool claimed = false;
    std::vector<nlohmann::json> attempts;  // the offers of each entry into the map
    nlohmann::json taken, taken_tap, counters;
    for (const auto& e : read_events(event_log)) {
        if (e.contains("counters")) counters = e["counters"];
        if (e["event"] != "tap") continue;
        if (!e["hit"].get<bool>()) ++strays;
        const std::string control = e["control"].is_string() ? e["control"].get<std::string>() : "";
        if (control.rfind("buff_", 0) == 0) {
            ++buff_taps;
            taken = e.value("offer", nlohmann::json());
            taken_tap = e["tap"];
        }
        if (claimed) ++taps_after_claim;
        const auto& transition = e["transition"];
        if (transition.is_object() && transition["from"] == "season_lobby" &&
            transition["to"] == "season_offer")
            attempts.push_back(e["offers"]);
        if (transition.is_object() && transition["to"] == "season_claimed") claimed = true;
    }
    EXPECT_EQ(strays, 0);
    EXPECT_EQ(buff_taps, 1) << "one buff taken, no decoy";
    EXPECT_TRUE(claimed);
    EXPECT_EQ(taps_after_claim, 1) << "the confirming second tap only";
    EXPECT_EQ(counters["found"], 1);

    // Decoys only until the seed's target attempt, and the target taken there: a
    // target that was shown and not read would have been rerolled away.
    ASSERT_EQ(static_cast<int>(attempts.size()), c.target_attempt) << nlohmann::json(attempts).dump();
    for (int i = 0; i + 1 < c.target_attempt; ++i)
        EXPECT_FALSE(std::any_of(attempts[i].begin(), attempts[i].end(), is_target)) << attempts[i].dump();
    EXPECT_EQ(counters["attempts"], c.target_attempt);

    // The card taken shows the target in the expected script, and the tap landed on
    // its drawn text, not merely on the card.
    ASSERT_TRUE(taken.is_object()) << "the taken card was not logged";
    EXPECT_EQ(taken["text"], c.target_text) << taken.dump();
    ASSERT_TRUE(taken.contains("ink")) << taken.dump();
    const auto& ink = taken["ink"];
    const int x = taken_tap[0], y = taken_tap[1];
    EXPECT_TRUE(x >= ink[0].get<int>() && x < ink[0].get<int>() + ink[2].get<int>() &&
                y >= ink[1].get<int>() && y < ink[1].get<int>() + ink[3].get<int>())
        << "tap at (" << x << ", " << y << ") off the text " << ink.dump() << " drawn in " << taken["font"];
}

// Seeds chosen for where they first offer the target: the fourth attempt in
// simplified script, and the third, in traditional script among mixed cards.
INSTANTIATE_TEST_SUITE_P(
    Scripts, SeasonEndToEnd,
    ::testing::Values(
        SeasonCase{"SimplifiedOffers", "1", "simplified", "templates_cn", 4, kTarget},
        SeasonCase{"MixedScriptsReadInEither", "4", "mixed", "templates_global", 3, kTargetTraditional},
        // The CN profile reads the cards in simplified characters too, whatever
        // forms the recogniser gives.
        SeasonCase{"CnProfileMixedScripts", "4", "mixed", "templates_cn", 3, kTargetTraditional}),
    [](const ::testing::TestParamInfo<SeasonCase>& info) { return std::string(info.param.name); });

// A reroll started on the main menu, away from the season map, does not play the
// Zero System mission for minutes: once it has not seen the season map for
// ocr.season_map_seconds it ends with a line saying where a reroll must start.
TEST(SeasonStartedAway, OnTheMainMenuEndsWithinTheBoundSayingWhereToStart) {
    TempDir dir;
    export_season_folder(dir, "templates_cn");
    {
        auto config = nlohmann::ordered_json::parse(read_text(dir / "config.json"));
        config["ocr"]["season_map_seconds"] = 15;
        dir.write("config.json", config.dump(2));
    }
    const auto event_log = dir / "events.jsonl";
    SimulatedDevice device(event_log, {"--start", "main_menu", "--seed", "1"});
    ASSERT_FALSE(device.serial().empty()) << "the simulated device did not start: " << device.banner();

    QElapsedTimer clock;
    clock.start();
    QProcess cli;
    cli.setProcessEnvironment(device.env());
    cli.start(program_dir() + "/kestrow-cli",
              {"--base", QString::fromStdString(dir.path().string()), "run", "--device",
               QString::fromStdString(device.serial()), "--seconds", "300", "--json"});
    ASSERT_TRUE(cli.waitForFinished(6 * 60 * 1000)) << "the run did not stop";
    const double seconds = clock.elapsed() / 1000.0;
    const std::string out = cli.readAllStandardOutput().toStdString();
    const std::string err = cli.readAllStandardError().toStdString();
    EXPECT_EQ(cli.exitCode(), 1) << "a reroll that never reached the season map: " << err;
    EXPECT_NE(err.find("ERROR 15 秒内未到达赛季图"), std::string::npos) << err;
    EXPECT_NE(err.find("赛季图初始刷取须在赛季图入口画面开始"), std::string::npos) << err;
    EXPECT_EQ(err.find("已运行 300 秒"), std::string::npos) << "stopped by the time limit, not the bound";
    EXPECT_NE(err.find("=== 运行结束 ==="), std::string::npos);
    EXPECT_LT(seconds, 120.0) << "the bound is 15 s from the last sight of the map";
    const auto result = nlohmann::json::parse(out);
    EXPECT_FALSE(result.contains("notice")) << out;
    for (const auto& e : read_events(event_log)) {
        // find, not [], on these const events: most events have no transition, and a
        // const [] of a missing member reads past the end of the object.
        const auto transition = e.find("transition");
        if (transition == e.end() || !transition->is_object()) continue;
        const std::string to = transition->value("to", "");
        // Until the bound the reroll clicks the known screens of its way in, as it does
        // from anywhere; how far into the other mission that leads depends only on how
        // fast the game answers, so what is asserted is the end within the bound.
        EXPECT_NE(to.rfind("season_", 0), 0u) << "reached " << to;
    }
}

// A season reroll that could only report a false success or miss every turn ends
// at its start with one ERROR line saying why, before any tap reaches the game.
struct RefusedCase {
    const char* name;
    const char* keyword;  // ocr.keyword
    const char* backend;  // ocr.backend
    bool empty_tessdata;  // the recogniser's language data folder is empty
    const char* line;     // in the ERROR line
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class SeasonStartRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(SeasonStartRefused, EndsAtStartWithTheReasonAndNoTap) {
    const RefusedCase& c = GetParam();
    TempDir dir;
    ASSERT_TRUE(export_program_folder(dir.path(), [&](nlohmann::ordered_json& config) {
        config["game"]["mission"] = "season_reroll";
        config["ocr"]["backend"] = c.backend;
        config["ocr"]["keyword"] = c.keyword;
    }));
    const auto event_log = dir / "events.jsonl";
    SimulatedDevice device(event_log, {"--start", "season_lobby", "--seed", "1"});
    ASSERT_FALSE(device.serial().empty()) << "the simulated device did not start: " << device.banner();

    TempDir tessdata;
    QProcessEnvironment env = device.env();
    if (c.empty_tessdata) env.insert("TESSDATA_PREFIX", QString::fromStdString(tessdata.path().string()));
    QProcess cli;
    cli.setProcessEnvironment(env);
    cli.start(program_dir() + "/kestrow-cli",
              {"--base", QString::fromStdString(dir.path().string()), "run", "--device",
               QString::fromStdString(device.serial()), "--seconds", "60", "--json"});
    ASSERT_TRUE(cli.waitForFinished(120 * 1000)) << "the run did not end";
    const std::string err = cli.readAllStandardError().toStdString();
    EXPECT_EQ(cli.exitCode(), 1) << err;
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    EXPECT_NE(err.find("ERROR"), std::string::npos) << err;
    EXPECT_EQ(err.find("=== 开始运行"), std::string::npos) << "the run began: " << err;
    int taps = 0;
    for (const auto& e : read_events(event_log))
        taps += e["event"] == "tap" ? 1 : 0;
    EXPECT_EQ(taps, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, SeasonStartRefused,
    ::testing::Values(RefusedCase{"EmptyKeyword", "", "windows", false, "目标关键词 ocr.keyword 为空"},
                      RefusedCase{"BlankKeyword", "  ", "windows", false, "目标关键词 ocr.keyword 为空"},
                      RefusedCase{"MissingLanguageData", kTarget, "windows", true,
                                  "chi_sim, chi_tra) 无法从 TESSDATA_PREFIX="},
                      RefusedCase{"MissingEngine", kTarget, "paddle", false,
                                  "请运行 scripts/install-deps --ocr"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrow::test
