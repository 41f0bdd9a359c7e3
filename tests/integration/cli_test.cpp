#include <gtest/gtest.h>

#include <sstream>

#include <QDateTime>
#include <QProcess>
#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "core/config/document.h"
#include "core/config/paths.h"
#include "core/matcher/image_io.h"
#include "tests/integration/cli_folder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace kestrow {
namespace {

using test::CliFolder;
using test::q;
using test::run_cli;
using test::TempDir;

TEST_F(CliFolder, DetectReportsTheStateAndItsRecord) {
    auto r = run_cli(with_base({"detect", q(dir / "frame.png"), "--json"}));
    ASSERT_EQ(r.status, 0) << r.err;
    auto j = r.json();
    EXPECT_EQ(j["state"], "esc");  // a rule without "before" comes before every row
    EXPECT_EQ(j["template"], "esc-dot");
    EXPECT_EQ(j["pos"], Json::array({160, 100}));
    EXPECT_EQ(j["conf"], 1.0);

    r = run_cli(
        with_base({"detect", q(dir / "frame.png"), "--json", "--skip-pixel-state", "esc", "--trace"}));
    ASSERT_EQ(r.status, 0) << r.err;
    j = r.json();
    EXPECT_EQ(j["state"], "main_menu");
    EXPECT_EQ(j["pos"], Json::array({115, 50}));
    EXPECT_GT(j["conf"].get<double>(), 0.99);
    ASSERT_TRUE(j["trace"].is_array());
    EXPECT_EQ(j["trace"][0]["outcome"], "skipped");
    EXPECT_EQ(j["trace"].back()["name"], "main_menu");
    EXPECT_EQ(j["trace"].back()["outcome"], "hit");

    r = run_cli(with_base({"detect", q(dir / "frame.png"), "--json", "--skip-pixel-state", "esc",
                           "--skip-template", "main_menu"}));
    EXPECT_EQ(r.json()["state"], "unknown");
    EXPECT_EQ(r.json()["pos"], nullptr);
    EXPECT_EQ(r.json()["template"], nullptr);
}

TEST_F(CliFolder, SeveralFramesGiveOneLineEachWithTimings) {
    cv::Mat blank = test::noise_image(320, 200, 99);
    ASSERT_TRUE(imwrite_unicode(dir / "blank.png", blank));
    // The unreadable frame stands third, with a good one after it, to show that the run goes on
    // past a failure.
    dir.write("broken.png", "x");
    auto r = run_cli(with_base({"detect", q(dir / "frame.png"), q(dir / "blank.png"), q(dir / "broken.png"),
                                q(dir / "frame.png"), "--json", "--timing", "--skip-pixel-state", "esc"}));
    EXPECT_EQ(r.status, 1);  // the broken frame is reported, the others still are
    EXPECT_NE(r.err.find("broken.png"), std::string::npos);
    std::vector<Json> lines;
    std::size_t start = 0;
    // Takes only pieces that end in a newline, so the count below also requires every JSON line to
    // be terminated.
    for (std::size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(Json::parse(r.out.substr(start, nl - start)));
    // Four frames less the broken one leave three lines, so lines[2] is the second reading of
    // frame.png. ASSERT stops here before a missing line could be indexed.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["state"], "main_menu");
    EXPECT_EQ(lines[1]["state"], "unknown");
    // Each frame stands on its own: no match is carried over from the frame before.
    EXPECT_EQ(lines[1]["pos"], nullptr);
    EXPECT_EQ(lines[1]["template"], nullptr);
    EXPECT_EQ(lines[2]["pos"], lines[0]["pos"]);
    for (const auto& line : lines) {
        EXPECT_TRUE(line["ms"].is_number());
        EXPECT_TRUE(line["frame"].is_string());
    }
}

TEST_F(CliFolder, ProfileOptionOverridesTheDocument) {
    // The configuration file still names templates_cn, under which this frame is recognised; an
    // unknown state therefore shows that the option won.
    auto r = run_cli(with_base({"detect", q(dir / "frame.png"), "--json", "--profile", "templates_global"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.json()["state"], "unknown");  // no templates and no rule file for that profile
}

TEST_F(CliFolder, MatchOneTemplateAndAllPositions) {
    auto r = run_cli(with_base({"match", q(dir / "frame.png"), "main_menu", "--json"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.json()["found"], true);
    EXPECT_EQ(r.json()["center"], Json::array({115, 50}));

    r = run_cli(with_base({"match", q(dir / "frame.png"), "combat_screen", "--json", "--threshold", "0.99"}));
    EXPECT_EQ(r.json()["found"], false);
    EXPECT_EQ(r.json()["center"], nullptr);

    r = run_cli(
        with_base({"match", q(dir / "frame.png"), "main_menu", "--json", "--all", "--threshold", "0.9"}));
    ASSERT_EQ(r.status, 0) << r.err;
    auto hits = r.json()["hits"];
    ASSERT_GE(hits.size(), 1u);
    EXPECT_EQ(hits[0].size(), 3u);
}

TEST_F(CliFolder, RulesShowEveryValidRulePointByPoint) {
    auto r = run_cli(with_base({"rules", q(dir / "frame.png"), "--json"}));
    ASSERT_EQ(r.status, 0) << r.err;
    auto rules = r.json()["rules"];
    ASSERT_EQ(rules.size(), 2u);  // the third entry has no points
    EXPECT_EQ(rules[0]["state"], "esc");
    EXPECT_EQ(rules[0]["name"], "esc-dot");
    EXPECT_EQ(rules[0]["hit"], true);
    EXPECT_EQ(rules[0]["pos"], Json::array({160, 100}));
    auto p = rules[0]["points"][0];
    EXPECT_EQ(p["expected"], Json::array({200, 100, 50}));
    // Colours are reported in the RGB order of the rule file, although the image itself is stored
    // as BGR.
    EXPECT_EQ(p["actual"], Json::array({200, 100, 50}));
    EXPECT_EQ(p["delta"], Json::array({0, 0, 0}));
    EXPECT_EQ(p["ok"], true);
    EXPECT_EQ(p["tol"], 0);
    // Mode any: the outside point carries only its position, and the rule reports it.
    EXPECT_EQ(rules[1]["mode"], "any");
    EXPECT_EQ(rules[1]["hit"], false);
    EXPECT_EQ(rules[1]["pos"], nullptr);
    EXPECT_EQ(rules[1]["points"][0], (Json{{"rx", 1.5}, {"ry", 0.5}, {"oob", true}}));
    EXPECT_EQ(rules[1]["points"][1]["ok"], false);
}

TEST_F(CliFolder, ConfigCheckAndShow) {
    auto r = run_cli(with_base({"config", "check"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("game.resolution"), std::string::npos) << r.out;
    r = run_cli(with_base({"config", "check", "--json"}));
    EXPECT_EQ(r.json()["ok"], false);
    // What a run reads; card_hand and combat are read by nothing and not demanded.
    EXPECT_EQ(r.json()["missing"], (Json{"game", "game.resolution", "click_points", "timing",
                                         "timing.screenshot_interval", "timing.post_click_wait"}));

    const std::string good =
        "{\n  \"game\": {\n    \"resolution\": [\n      1920,\n      1080\n    ]\n  },\n"
        "  \"click_points\": {},\n  \"timing\": {\n"
        "    \"screenshot_interval\": 0.5,\n    \"post_click_wait\": 1.0\n  },\n  \"名\": \"零式系统\"\n}";
    dir.write("程序/config.json", good);
    r = run_cli(with_base({"config", "check"}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = run_cli(with_base({"config", "show"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, good);

    // A value its reader will refuse is named with the reason; it does not stop a run.
    auto refused = Json::parse(good);
    refused["watchdog"] = {{"restart_package", "bad package!"}};
    refused["notify"] = {{"webhook_url", "example.org/hook?token=abc"}};
    dir.write("程序/config.json", refused.dump());
    r = run_cli(with_base({"config", "check"}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("watchdog.restart_package: 第 4 个字符不是英文字母、数字、下划线或点"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("notify.webhook_url: 只接受 http:// 或 https:// 开头的地址"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("token=abc"), std::string::npos) << r.out;
    r = run_cli(with_base({"config", "check", "--json"}));
    EXPECT_EQ(r.json()["ok"], true);
    ASSERT_EQ(r.json()["invalid"].size(), 2u);
    EXPECT_EQ(r.json()["invalid"][0]["key"], "watchdog.restart_package");

    dir.write("程序/config.json", "{\n  \"game\": [1,\n}");
    r = run_cli(with_base({"config", "check"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("line 3, column 1"), std::string::npos) << r.err;
    EXPECT_EQ(test::read_text(base / "config.json"), "{\n  \"game\": [1,\n}");
}

TEST_F(CliFolder, ConfigCheckAndShowNeverCreateFiles) {
    std::filesystem::remove(base / "config.json");
    for (const char* what : {"check", "show"}) {
        auto r = run_cli(with_base({"config", what}));
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find("config.json: file not found"), std::string::npos) << r.err;
        // One newline means the whole report is a single line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(std::filesystem::exists(base / "config.json")) << what;
    }
    // With --json the error moves into the object on standard output, so scripts still get
    // something to parse.
    auto r = run_cli(with_base({"config", "check", "--json"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.json()["ok"], false);
    EXPECT_NE(r.json()["error"].get<std::string>().find("file not found"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(base / "config.json"));
    // Not even the program folder is made.
    auto nowhere = dir / "no-such-folder";
    for (const char* what : {"check", "show"}) {
        EXPECT_EQ(run_cli({"--base", q(nowhere), "config", what}).status, 1);
        EXPECT_FALSE(std::filesystem::exists(nowhere)) << what;
    }
}

TEST_F(CliFolder, ConfigThatIsAFolderIsReportedNotThrown) {
    std::filesystem::remove(base / "config.json");
    std::filesystem::create_directories(base / "config.json");
    auto r = run_cli(with_base({"config", "check"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::string("config.json: ") + test::kFolderAsFile), std::string::npos) << r.err;
}

TEST_F(CliFolder, TextDetectPrintsConfidenceAsAReal) {
    auto r = run_cli(with_base({"detect", q(dir / "frame.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nconf: 1.0\n"), std::string::npos) << r.out;
    r = run_cli(with_base(
        {"detect", q(dir / "frame.png"), "--skip-pixel-state", "esc", "--skip-template", "main_menu"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nconf: 0.0\n"), std::string::npos) << r.out;
    // A fractional score reads as the JSON output gives it.
    auto json = run_cli(with_base({"detect", q(dir / "frame.png"), "--skip-pixel-state", "esc", "--json"}));
    r = run_cli(with_base({"detect", q(dir / "frame.png"), "--skip-pixel-state", "esc"}));
    EXPECT_NE(r.out.find("\nconf: " + json.json()["conf"].dump() + "\n"), std::string::npos) << r.out;
}

TEST_F(CliFolder, UnreadableRuleFileIsAWarningAndPathsHaveNoDotComponents) {
    std::filesystem::remove(base / "templates/templates_colors/templates_cn.json");
    std::filesystem::create_directories(base / "templates/templates_colors/templates_cn.json");
    const std::string warning = "WARNING 读取像素规则 " +
                                path_to_utf8(base / "templates" / "templates_colors" / "templates_cn.json") +
                                " 失败: ";
    for (const char* command : {"rules", "detect"}) {
        auto r = run_cli({"--base", ".", "--log", command, q(dir / "frame.png"), "--json"}, base);
        EXPECT_EQ(r.status, 0) << command << ": " << r.err;
        EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("/./"), std::string::npos) << r.err;
    }
    auto r = run_cli(with_base({"rules", q(dir / "frame.png"), "--json"}));
    EXPECT_EQ(r.json()["rules"], Json::array());
}

// The plan cache is only a speed-up: one that can't be read is said once and
// detection goes on, measuring afresh.
TEST_F(CliFolder, UnreadablePlanCacheIsAWarning) {
    std::filesystem::create_directories(base / "cache/fftw_wisdom");
    auto r =
        run_cli(with_base({"--log", "detect", q(dir / "frame.png"), "--json", "--skip-pixel-state", "esc"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("FFT 计划缓存无法读取，将重新测量: "), std::string::npos) << r.err;
    EXPECT_EQ(r.json()["state"], "main_menu") << r.out;
}

TEST_F(CliFolder, BadInputGivesOneLineAndANonZeroStatus) {
    dir.write("not-a-picture.png", "hello");
    // Covers unreadable images, an unknown template, a missing argument, a non-numeric threshold
    // and unknown commands. "Esc" belongs here because state names are case-sensitive: the rule's
    // state is "esc", and a wrong name is refused instead of ignored.
    const QStringList cases[] = {
        {"detect", q(dir / "missing.png")},
        {"detect", q(dir / "not-a-picture.png")},
        {"match", q(dir / "frame.png"), "no_such_template"},
        {"match", q(dir / "frame.png")},
        {"detect", q(dir / "frame.png"), "--skip-pixel-state", "Esc"},
        {"match", q(dir / "frame.png"), "main_menu", "--threshold", "high"},
        {"frobnicate"},
        {"config", "edit"},
    };
    for (const auto& args : cases) {
        auto r = run_cli(with_base(args));
        EXPECT_NE(r.status, 0) << args.join(' ').toStdString();
        // A crash gives -1, which passes the check for non-zero above but fails this one.
        EXPECT_GT(r.status, 0) << "crashed: " << args.join(' ').toStdString();
        EXPECT_FALSE(r.err.empty());
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

TEST_F(CliFolder, HistoryPrintsTheRunsOfTheFolderAsTextAndAsJsonLines) {
    auto r = run_cli(with_base({"history"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "no runs recorded\n");
    dir.write(
        "程序/history.jsonl",
        "{\"start\":\"2026-12-15T10:00:00+08:00\",\"end\":\"2026-12-15T11:00:00+08:00\",\"seconds\":3500,"
        "\"ended\":\"run_limit\",\"mission\":\"zero_system\",\"runs\":12,\"battles\":30,\"events\":4,"
        "\"recoveries\":1,\"attempts\":0}\n"
        "not a line\n"
        "{\"start\":\"2026-12-15T12:00:00+08:00\",\"end\":\"2026-12-15T12:05:00+08:00\",\"seconds\":300,"
        "\"ended\":\"stopped\",\"mission\":\"season_reroll\",\"runs\":0,\"battles\":0,\"events\":0,"
        "\"recoveries\":0,\"attempts\":6}\n");
    r = run_cli(with_base({"history", "--json"}));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Json> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(Json::parse(line));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["ended"], "run_limit");
    EXPECT_EQ(lines[0]["runs"], 12);
    EXPECT_EQ(lines[1]["attempts"], 6);
    EXPECT_EQ(QDateTime::fromString(QString::fromStdString(lines[1]["end"].get<std::string>()), Qt::ISODate),
              QDateTime::fromString("2026-12-15T12:05:00+08:00", Qt::ISODate));

    r = run_cli(with_base({"history"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("run_limit"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3500"), std::string::npos);
    EXPECT_NE(r.out.find("2 runs"), std::string::npos);
}

// The template kit's commands on the folder: a crop saved, tested, listed, checked and undone,
// and the refusals of bad input.
TEST_F(CliFolder, TemplatesAddTestStatusCheckAndUndo) {
    const QStringList base_args{"--base", q(base)};
    // The frame without the esc rule's dot: the menu's picture decides it.
    cv::Mat menu = frame.clone();
    menu.at<cv::Vec3b>(100, 160) = cv::Vec3b(255, 255, 255);
    ASSERT_TRUE(imwrite_unicode(dir / "menu.png", menu));
    auto label = run_cli(base_args + QStringList{"templates", "label", q(dir / "menu.png"), "main_menu"});
    ASSERT_EQ(label.status, 0) << label.err;
    EXPECT_NE(label.out.find(path_to_utf8(std::filesystem::path("frames") / "main_menu" / "")),
              std::string::npos)
        << label.out;

    auto status = run_cli(base_args + QStringList{"templates", "status", "--json"});
    ASSERT_EQ(status.status, 0) << status.err;
    const Json listed = status.json();
    EXPECT_EQ(listed["present"], 2);
    EXPECT_EQ(listed["total"], 77);
    EXPECT_EQ(listed["frames"], 1);
    for (const auto& row : listed["templates"]) {
        if (row["name"] == "main_menu") {
            EXPECT_EQ(row["status"], "present");
            EXPECT_EQ(row["own_found"].size(), 1u);
        }
        if (row["name"] == "room_event") EXPECT_EQ(row["status"], "missing");
    }

    // The check passes on the one labelled frame.
    auto check = run_cli(base_args + QStringList{"templates", "check", "--json"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.json()["wrong"], 0);
    EXPECT_EQ(check.json()["rows"][0]["decided"], "main_menu");

    // The menu's button tried as the battle's picture, whose row comes first: it would
    // take the menu's frame for a battle.
    auto test = run_cli(base_args + QStringList{"templates", "test", "combat_screen", "--from",
                                                q(dir / "menu.png"), "--rect", "100,40,31,20", "--json"});
    ASSERT_EQ(test.status, 0) << test.err;
    EXPECT_NEAR(test.json()["current"]["score"].get<double>(), 1.0, 1e-6);
    ASSERT_EQ(test.json()["changes"].size(), 1u);
    EXPECT_EQ(test.json()["changes"][0]["after"], "combat");
    EXPECT_EQ(test.json()["elsewhere"].size(), 1u);

    // Saved, the check fails on it; the undo puts the old battle picture back.
    auto add = run_cli(base_args + QStringList{"templates", "add", "combat_screen", "--from",
                                               q(dir / "menu.png"), "--rect", "100,40,31,20", "--json"});
    ASSERT_EQ(add.status, 0) << add.err;
    EXPECT_NE(add.json()["kept"].get<std::string>().find("replaced_templates"), std::string::npos);
    check = run_cli(base_args + QStringList{"templates", "check"});
    EXPECT_EQ(check.status, 1) << check.out;
    EXPECT_NE(check.out.find("1 frames, 1 detected wrong"), std::string::npos) << check.out;

    auto undo = run_cli(base_args + QStringList{"templates", "undo", "combat_screen"});
    ASSERT_EQ(undo.status, 0) << undo.err;
    EXPECT_NE(undo.out.find("restored combat_screen"), std::string::npos);
    EXPECT_EQ(run_cli(base_args + QStringList{"templates", "check"}).status, 0);
    EXPECT_EQ(run_cli(base_args + QStringList{"templates", "undo", "combat_screen"}).status, 1);
}

TEST_F(CliFolder, TemplatesRefuseBadInput) {
    const QStringList base_args{"--base", q(base)};
    struct Case {
        QStringList args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {{"templates", "add", "main_menu", "--from", q(dir / "frame.png"), "--rect", "1,2,3"}, 2, "X,Y,W,H"},
        {{"templates", "add", "main_menu", "--from", q(dir / "frame.png"), "--rect", "a,b,c,d"},
         2,
         "whole pixels"},
        {{"templates", "add", "main_menu", "--from", q(dir / "frame.png"), "--rect", "300,190,40,40"},
         1,
         "not inside"},
        {{"templates", "add", "../x", "--from", q(dir / "frame.png"), "--rect", "0,0,10,10"},
         1,
         "no template name"},
        {{"templates", "add", "main_menu", "--rect", "0,0,10,10"}, 2, "--from"},
        {{"templates", "add", "main_menu", "--from", q(dir / "missing.png"), "--rect", "0,0,10,10"},
         1,
         "no such file"},
        {{"templates", "label", q(dir / "frame.png"), "../up"}, 2, "not a state value"},
        {{"templates", "check"}, 1, "no labelled frames"},
        {{"templates", "sideways"}, 2, "unknown templates command"},
    };
    for (const auto& c : cases) {
        const auto r = run_cli(base_args + c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString() << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(base / "x.png"));
    EXPECT_FALSE(std::filesystem::exists(base / "frames"));
}

}  // namespace
}  // namespace kestrow
