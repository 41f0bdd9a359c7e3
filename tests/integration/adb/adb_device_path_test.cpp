// The whole device path through the real adb server's socket to the simulated device:
// every operation a run and the Run page need with no adb program started, raw and PNG
// screenshots of one screen, hostile screenshots refused within bounded memory, and one
// emulator that adb lists under two names.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QThread>

#include <algorithm>
#include <memory>

#include "core/adb/adb_client.h"
#include "core/adb/device_names.h"
#include "core/window/target_selection.h"
#include "tests/integration/adb/recording_adb.h"
#include "tests/support/gamesim_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/peak_memory.h"

namespace kestrow {
namespace {

using test::GameSim;
using test::LogCapture;
using test::PrivateAdbServer;
using test::RecordingAdb;

bool has_serial(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::vector<nlohmann::json> events_named(const GameSim& sim, const std::string& name) {
    std::vector<nlohmann::json> found;
    for (auto& e : sim.events())
        if (e.value("event", "") == name) found.push_back(e);
    return found;
}

std::string text(const std::optional<adb::CompletedProcess>& done) {
    return done ? done->stdout_bytes : "(nothing)";
}

class AdbDevicePathTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(adb::run({"start-server"}, {}, 20)); }
    PrivateAdbServer server;
};

TEST_F(AdbDevicePathTest, EveryOperationGoesThroughTheSocketWithNoAdbProgram) {
    GameSim sim({"--device-size", "2400x1080"});
    ASSERT_TRUE(sim.running()) << sim.output();
    RecordingAdb program;

    EXPECT_NE(text(adb::connect_device(sim.serial())).find("connected to " + sim.serial()),
              std::string::npos);
    EXPECT_TRUE(has_serial(adb::list_devices(), sim.serial()));
    EXPECT_EQ(adb::connect_emulators({sim.adb_port()}), std::vector<std::string>{sim.serial()});

    const auto png = adb::screencap(sim.serial(), adb::ScreencapFormat::Png);
    const auto raw = adb::screencap(sim.serial(), adb::ScreencapFormat::Raw);
    ASSERT_TRUE(png);
    ASSERT_TRUE(raw);
    EXPECT_EQ(png->size(), cv::Size(2400, 1080));
    // The same screen either way, pixel for pixel: detection cannot tell them apart.
    EXPECT_EQ(cv::norm(*png, *raw, cv::NORM_INF), 0.0);
    const auto formats = events_named(sim, "screencap");
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0]["format"], "png");
    EXPECT_EQ(formats[1]["format"], "raw");

    adb::tap(sim.serial(), 1200, 540);
    ASSERT_EQ(events_named(sim, "tap").size(), 1u);
    EXPECT_EQ(text(adb::shell(sim.serial(), {"echo", "hello", "device"})), "hello device\n");
    EXPECT_FALSE(adb::device_identity(sim.serial()).empty());
    const auto stopped = adb::shell(sim.serial(), {"am", "force-stop", "com.kestrow.gamesim"});
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->exit_code, 0);

    EXPECT_NE(text(adb::disconnect_device(sim.serial())).find("disconnected"), std::string::npos);
    EXPECT_FALSE(has_serial(adb::list_devices(), sim.serial()));
    // A device the server does not know: its refusal, as the program would print it.
    const auto refused = adb::shell(sim.serial(), {"echo", "1"});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->exit_code, 1);
    EXPECT_NE(refused->stderr_bytes.find("not found"), std::string::npos) << refused->stderr_bytes;
    EXPECT_EQ(program.calls(), "") << "no adb program was started";
}

// A 130 KB picture declaring 32768x32768 pixels, and a screenshot without end: every
// one is refused, the memory stays bounded, and each device is warned about once.
TEST_F(AdbDevicePathTest, HostileScreenshotsAreRefusedWithinBoundedMemoryAndOneWarning) {
    struct Case {
        const char* fault;
        const char* reason;
    };
    const std::vector<Case> cases = {{"size-bomb@*", "32768×32768"}, {"endless-screencap@*", "40 MiB"}};
    // Both devices at once, so that each has a serial of its own.
    std::vector<std::unique_ptr<GameSim>> sims;
    for (const auto& c : cases) {
        sims.push_back(
            std::make_unique<GameSim>(QStringList{"--device-size", "2400x1080", "--fault", c.fault}));
        ASSERT_TRUE(sims.back()->running()) << sims.back()->output();
        ASSERT_TRUE(has_serial(adb::connect_emulators({sims.back()->adb_port()}), sims.back()->serial()));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const GameSim& sim = *sims[i];
        SCOPED_TRACE(c.fault);
        const long before = test::peak_memory_kib();
        LogCapture log;
        QElapsedTimer took;
        took.start();
        for (int turn = 0; turn < 4; ++turn) {
            EXPECT_FALSE(adb::screencap(sim.serial(),
                                        turn % 2 ? adb::ScreencapFormat::Raw : adb::ScreencapFormat::Png));
        }
        EXPECT_LT(took.elapsed(), 20000) << "refused long before the time-out";
        EXPECT_EQ(log.count("WARNING ADB 截屏被拒绝 (serial=" + sim.serial()), 1u)
            << fmt::format("{}", fmt::join(log.messages(), "\n"));
        EXPECT_TRUE(log.contains(c.reason));
        // The cap (40 MiB) and Qt's read-ahead (4 MiB) bound a screenshot; the bomb's
        // 3 GB of pixels is never taken.
        EXPECT_LT(test::peak_memory_kib() - before, 150 * 1024)
            << "peak resident memory grew by " << (test::peak_memory_kib() - before) << " KiB";
    }
}

// An odd port of adb's own emulator range that nothing listens on.
int free_emulator_adb_port() {
    for (int port = 5585; port >= 5555; port -= 2) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port))) return port;
    }
    return 0;
}

// The simulated device on an emulator's adb port: the server finds it by itself as
// "emulator-N" and the port sweep connects it as "127.0.0.1:N+1". The target list
// shows it once, and a selection made under either name stays on it.
TEST_F(AdbDevicePathTest, AnEmulatorThatAdbListsTwiceIsOneTarget) {
    const int port = free_emulator_adb_port();
    if (port == 0) GTEST_SKIP() << "every odd port of 5555-5585 is taken";
    QProcess sim;
    const auto end_sim = qScopeGuard([&sim] {
        sim.terminate();
        if (!sim.waitForFinished(5000)) {
            sim.kill();
            sim.waitForFinished(2000);
        }
    });
    sim.setReadChannel(QProcess::StandardError);
    sim.start(KESTROW_GAMESIM, {"--adb-port", QString::number(port), "--device-size", "2400x1080"});
    std::string said;
    while (sim.waitForReadyRead(15000) && said.find("adb device on") == std::string::npos)
        said += sim.readAllStandardError().toStdString();
    ASSERT_NE(said.find("adb device on"), std::string::npos) << said;
    // The server looks for emulators when it starts: a new one finds this one.
    adb::run({"kill-server"}, {}, 10);
    ASSERT_TRUE(adb::run({"start-server"}, {}, 20));
    const std::string console = "emulator-" + std::to_string(port - 1);
    const std::string network = "127.0.0.1:" + std::to_string(port);

    bool scanned = false;
    for (int i = 0; i < 100 && !scanned; ++i) {
        scanned = has_serial(adb::list_devices(), console);
        if (!scanned) QThread::msleep(100);
    }
    ASSERT_TRUE(scanned) << "the server did not find the emulator by itself";
    ASSERT_TRUE(has_serial(adb::connect_emulators({port}), network));
    const auto listed = adb::list_devices();
    ASSERT_TRUE(has_serial(listed, console) && has_serial(listed, network));

    set_providers({std::make_shared<AdbDeviceProvider>()});
    const auto targets = discover_windows();
    const auto names_of_it = std::count_if(targets.begin(), targets.end(), [&](const WindowTarget& t) {
        return t.device_id == console || t.device_id == network;
    });
    EXPECT_EQ(names_of_it, 1);
    EXPECT_TRUE(std::any_of(targets.begin(), targets.end(),
                            [&](const WindowTarget& t) { return t.device_id == console; }));
    EXPECT_TRUE(adb::same_device(network, console));

    // Chosen under the name the list no longer shows: it is found again as the same device.
    select_window(WindowTarget{0, network, "adb", "ADB设备", network});
    EXPECT_EQ(resolve_hwnd(), 0);
    EXPECT_EQ(get_selected_device(), console);
    EXPECT_TRUE(adb::screencap(console));
    EXPECT_TRUE(adb::screencap(network));
    select_window(std::nullopt);
    set_providers({});
}

}  // namespace
}  // namespace kestrow
