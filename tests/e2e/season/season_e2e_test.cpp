// The season-map reroll of kestrow-cli run against the simulated game, through the
// real adb with a private adb server: attempts are rerolled until the target buff
// is offered, it is taken, the operator is told and the run stops, without a stray tap.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>

#include <fstream>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"

namespace kestrow::test {
namespace {

const QString kBin = QStringLiteral(KESTROW_BIN_DIR);

int free_port() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) return 0;
    return server.serverPort();
}

// The simulated game serving an adb device from its season lobby, and a private
// adb server; both ended when the test ends.
class SeasonDevice {
  public:
    explicit SeasonDevice(const std::filesystem::path& event_log) {
        adb_port_ = free_port();
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("ANDROID_ADB_SERVER_PORT", QString::number(adb_port_));
        env_.insert("QT_QPA_PLATFORM", "offscreen");
        game_.setProcessEnvironment(env_);
        game_.start(kBin + "/kestrow-gamesim", {"--adb-port", "0", "--start", "season_lobby", "--event-log",
                                                QString::fromStdString(event_log.string())});
        game_.setReadChannel(QProcess::StandardError);
        std::string banner;
        const std::regex port_re(R"(127\.0\.0\.1:(\d+))");
        std::smatch m;
        while (game_.waitForReadyRead(10000)) {
            banner += game_.readAll().toStdString();
            if (std::regex_search(banner, m, port_re)) {
                serial_ = "127.0.0.1:" + m[1].str();
                break;
            }
        }
    }
    ~SeasonDevice() {
        game_.terminate();
        if (!game_.waitForFinished(5000)) game_.kill();
        game_.waitForFinished(2000);
        QProcess adb;
        adb.setProcessEnvironment(env_);
        adb.start("adb", {"-P", QString::number(adb_port_), "kill-server"});
        adb.waitForFinished(10000);
    }

    const std::string& serial() const { return serial_; }
    const QProcessEnvironment& env() const { return env_; }

  private:
    int adb_port_ = 0;
    QProcessEnvironment env_;
    QProcess game_;
    std::string serial_;
};

std::vector<nlohmann::json> read_events(const std::filesystem::path& path) {
    std::vector<nlohmann::json> events;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) events.push_back(nlohmann::json::parse(line));
    return events;
}

// The simulated game's program folder set up for the season mission: the lobby's
// "M" to enter, its ESC and the dialog's "退出" to leave.
void export_season_folder(const TempDir& dir) {
    QProcess exporter;
    exporter.start(kBin + "/kestrow-gamesim", {"export", QString::fromStdString(dir.path().string())});
    ASSERT_TRUE(exporter.waitForFinished(60000));
    ASSERT_EQ(exporter.exitCode(), 0) << exporter.readAllStandardError().toStdString();
    const auto config_path = dir / "config.json";
    std::ifstream in(config_path);
    auto config = nlohmann::ordered_json::parse(in);
    config["game"]["mission"] = "season_reroll";
    config["ocr"]["backend"] = "windows";
    config["ocr"]["entry_keywords"] = {"M"};
    config["ocr"]["exit_keywords"] = {"ESC", "退出"};
    std::ofstream(config_path) << config.dump(2);
}

TEST(SeasonEndToEnd, RerollsUntilTheTargetShowsTakesItNotifiesAndStops) {
    TempDir dir;
    export_season_folder(dir);
    const auto event_log = dir / "events.jsonl";
    SeasonDevice device(event_log);
    ASSERT_FALSE(device.serial().empty()) << "the simulated device did not start";

    QProcess cli;
    cli.setProcessEnvironment(device.env());
    cli.start(kBin + "/kestrow-cli",
              {"--base", QString::fromStdString(dir.path().string()), "run", "--device",
               QString::fromStdString(device.serial()), "--seconds", "900", "--json"});
    ASSERT_TRUE(cli.waitForFinished(16 * 60 * 1000)) << "the run did not stop";
    const std::string out = cli.readAllStandardOutput().toStdString();
    const std::string err = cli.readAllStandardError().toStdString();
    ASSERT_EQ(cli.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(cli.exitCode(), 0) << err;

    const auto result = nlohmann::json::parse(out);
    ASSERT_TRUE(result.contains("notice")) << "no buff was found: " << err;
    EXPECT_EQ(result["notice"], "移除2张所选卡牌");
    EXPECT_NE(err.find("找到目标Buff: 移除2张所选卡牌"), std::string::npos) << err;
    EXPECT_EQ(err.find("已运行 900 秒"), std::string::npos) << "stopped by the time limit";
    EXPECT_EQ(err.find("运行错误"), std::string::npos) << err;
    EXPECT_NE(err.find("=== 运行结束 ==="), std::string::npos);

    int strays = 0, buff_taps = 0, taps_after_claim = 0;
    bool claimed = false;
    nlohmann::json counters;
    for (const auto& e : read_events(event_log)) {
        if (e.contains("counters")) counters = e["counters"];
        if (e["event"] != "tap") continue;
        if (!e["hit"].get<bool>()) ++strays;
        const std::string control = e["control"].is_string() ? e["control"].get<std::string>() : "";
        if (control.rfind("buff_", 0) == 0) ++buff_taps;
        if (claimed) ++taps_after_claim;
        if (e["transition"].is_object() && e["transition"]["to"] == "season_claimed") claimed = true;
    }
    EXPECT_EQ(strays, 0);
    EXPECT_EQ(buff_taps, 1) << "one buff taken, no decoy";
    EXPECT_TRUE(claimed);
    EXPECT_EQ(taps_after_claim, 1) << "the confirming second tap only";
    EXPECT_EQ(counters["found"], 1);
    EXPECT_GE(counters["attempts"].get<int>(), 2) << "the target never shows on the first attempt";
}

}  // namespace
}  // namespace kestrow::test
