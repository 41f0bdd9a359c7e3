#include "tests/support/simulated_device.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>

#include <fstream>
#include <regex>

namespace kestrow::test {
namespace {

int free_port() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) return 0;
    return server.serverPort();
}

// Waits for a started helper program; one that does not end in time is killed.
void finish_or_kill(QProcess& process, int wait_ms) {
    if (process.state() == QProcess::NotRunning) return;
    if (process.waitForFinished(wait_ms)) return;
    process.kill();
    process.waitForFinished(2000);
}

}  // namespace

QString program_dir() {
    return QStringLiteral(KESTROW_BIN_DIR);
}

SimulatedDevice::SimulatedDevice(const std::filesystem::path& event_log, const QStringList& extra,
                                 int banner_wait_ms) {
    adb_port_ = free_port();
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert("ANDROID_ADB_SERVER_PORT", QString::number(adb_port_));
    env_.insert("QT_QPA_PLATFORM", "offscreen");
    game_.setProcessEnvironment(env_);
    game_.setReadChannel(QProcess::StandardError);
    game_.start(
        program_dir() + "/kestrow-gamesim",
        QStringList{"--adb-port", "0", "--event-log", QString::fromStdString(event_log.string())} + extra);
    // The banner names the port it listens on. The whole wait is bounded, however
    // the simulator's output arrives.
    const std::regex port_re(R"(127\.0\.0\.1:(\d+))");
    const QDeadlineTimer deadline(banner_wait_ms);
    while (!deadline.hasExpired() && game_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
        banner_ += game_.readAll().toStdString();
        std::smatch m;
        if (std::regex_search(banner_, m, port_re)) {
            serial_ = "127.0.0.1:" + m[1].str();
            return;
        }
    }
    banner_ += game_.readAll().toStdString();
}

SimulatedDevice::~SimulatedDevice() {
    end_simulator();
    end_adb_server();
}

void SimulatedDevice::end_simulator() {
    if (game_.state() == QProcess::NotRunning) return;
    game_.terminate();
    finish_or_kill(game_, 5000);
}

// The private server was started by whichever adb command of the test came first;
// asking it to quit is harmless when none did.
void SimulatedDevice::end_adb_server() {
    if (adb_port_ == 0) return;
    QProcess adb;
    adb.setProcessEnvironment(env_);
    adb.start("adb", {"-P", QString::number(adb_port_), "kill-server"});
    if (!adb.waitForStarted(5000)) return;
    finish_or_kill(adb, 10000);
}

std::vector<nlohmann::json> read_events(const std::filesystem::path& path) {
    std::vector<nlohmann::json> events;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) events.push_back(nlohmann::json::parse(line));
    return events;
}

std::string aimed_strays(const std::vector<nlohmann::json>& events) {
    bool moved_on_since_capture = false, absorbed_since_capture = false;
    std::string strays;
    for (const auto& e : events) {
        if (e["event"] == "screencap") moved_on_since_capture = absorbed_since_capture = false;
        if (e["event"] == "tap") {
            if (e.value("absorbed", false)) {
                absorbed_since_capture = true;
            } else if (!e.value("hit", false) && !moved_on_since_capture && !absorbed_since_capture) {
                strays += e.dump() + "\n";
            }
        }
        if (e.contains("transition") && e["transition"].is_object()) moved_on_since_capture = true;
    }
    return strays;
}

::testing::AssertionResult export_program_folder(const std::filesystem::path& dir,
                                                 const std::function<void(nlohmann::ordered_json&)>& edit) {
    // The build exports the folder once (rendering every template takes seconds); each
    // test copies it.
    const std::filesystem::path exported = KESTROW_SIM_FOLDER;
    if (!std::filesystem::exists(exported / "config.json"))
        return ::testing::AssertionFailure() << "the build has not exported " << exported;
    std::error_code ec;
    std::filesystem::copy(
        exported, dir,
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return ::testing::AssertionFailure() << "copying the exported folder failed: " << ec.message();
    if (!edit) return ::testing::AssertionSuccess();
    const auto config_path = dir / "config.json";
    nlohmann::ordered_json config;
    {
        std::ifstream in(config_path);
        config = nlohmann::ordered_json::parse(in, nullptr, false);
    }
    if (config.is_discarded()) return ::testing::AssertionFailure() << "the exported config.json is not JSON";
    edit(config);
    std::ofstream(config_path) << config.dump(2);
    return ::testing::AssertionSuccess();
}

}  // namespace kestrow::test
