// A farm of two devices as packaging/kestrow@.service sets it up: one instance per
// device serial, each in a program folder of its own made from the farm's shared
// folder. systemd is not the init process here, so packaging/run-unit-instance runs
// what the unit says for each serial; where systemd-analyze exists, the unit file
// itself is checked by it too.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>
#include <csignal>
#include <fstream>
#include <memory>

#include "tests/support/simulated_device.h"
#include "tests/support/temp_dir.h"

namespace kestrow::test {
namespace {

const std::filesystem::path kSource = KESTROW_SOURCE_DIR;

bool has_hit_tap(const std::filesystem::path& event_log) {
    for (const auto& e : read_events(event_log))
        if (e.value("event", "") == "tap" && e.value("hit", false)) return true;
    return false;
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Ends a started instance on every path: SIGTERM (the script stops its service as
// systemctl stop does), then SIGKILL to its whole process group (the script and the
// service it started) if it outstays the wait.
struct Instance {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    Instance() {
        process->setChildProcessModifier([] { ::setsid(); });
    }
    ~Instance() {
        if (process->state() == QProcess::NotRunning) return;
        const auto pid = static_cast<pid_t>(process->processId());
        ::kill(pid, SIGTERM);
        if (!process->waitForFinished(30000)) {
            ::kill(-pid, SIGKILL);
            process->waitForFinished(5000);
        }
    }
};

TEST(FarmUnitsEndToEnd, TwoInstancesFarmTheirOwnDeviceFromFoldersOfTheirOwn) {
    TempDir dir;
    const auto shared = dir / "etc/kestrow/program";
    std::filesystem::create_directories(shared.parent_path());
    ASSERT_TRUE(export_program_folder(shared));
    const auto state = dir / "state";
    const auto cache = dir / "cache";

    std::vector<std::unique_ptr<SimulatedDevice>> devices;
    for (int i = 0; i < 2; ++i) {
        devices.push_back(std::make_unique<SimulatedDevice>(dir / ("events" + std::to_string(i) + ".jsonl"),
                                                            QStringList{"--transition-seconds", "1"}));
        ASSERT_FALSE(devices.back()->serial().empty()) << devices.back()->banner();
    }

    // Both instances talk to one adb server, as the instances of a machine do.
    std::vector<Instance> instances(2);
    for (int i = 0; i < 2; ++i) {
        QProcess& p = *instances[i].process;
        p.setProcessEnvironment(devices[0]->env());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QString::fromStdString((kSource / "packaging/run-unit-instance").string()),
                {QString::fromStdString((kSource / "packaging/kestrow@.service").string()),
                 QString::fromStdString(devices[i]->serial()), "--map", "/opt/kestrow=" + program_dir(),
                 "--map", QString::fromStdString("/etc/kestrow=" + (dir / "etc/kestrow").string()), "--state",
                 QString::fromStdString(state.string()), "--cache", QString::fromStdString(cache.string())});
        ASSERT_TRUE(p.waitForStarted(10000));
    }

    // Each device is farmed: a tap that hit a control reaches each one.
    const QDeadlineTimer deadline(180000);
    while (!deadline.hasExpired() &&
           !(has_hit_tap(dir / "events0.jsonl") && has_hit_tap(dir / "events1.jsonl")))
        QThread::msleep(500);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(has_hit_tap(dir / ("events" + std::to_string(i) + ".jsonl")))
            << "device " << i << " was not farmed\n"
            << instances[i].process->readAll().toStdString();

    for (auto& instance : instances)
        ::kill(static_cast<pid_t>(instance.process->processId()), SIGTERM);
    for (int i = 0; i < 2; ++i) {
        QProcess& p = *instances[i].process;
        ASSERT_TRUE(p.waitForFinished(30000)) << "instance " << i << " did not stop";
        const std::string output = p.readAll().toStdString();
        EXPECT_EQ(p.exitCode(), 0) << output;

        // The instance's folder is named after its serial and holds its own files.
        const auto folder = state / "kestrow" / devices[i]->serial();
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / "config.json"));
        EXPECT_EQ(std::filesystem::read_symlink(folder / "templates"), shared / "templates");
        // The farm's cache is shared: one template spectra file, mapped by both runs.
        EXPECT_EQ(std::filesystem::read_symlink(folder / "cache"), cache / "kestrow");
        std::vector<std::filesystem::path> logs;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "logs"))
            logs.push_back(entry.path());
        ASSERT_EQ(logs.size(), 1u);
        const std::string log = read_all(logs[0]);
        EXPECT_NE(log.find("锁定 ADB 设备: " + devices[i]->serial()), std::string::npos);
        EXPECT_NE(log.find("=== 运行结束 ==="), std::string::npos) << "stopped as Ctrl-C stops a run";
    }
    // The farm's cache holds one template spectra file for both, and no temporary one.
    std::vector<std::string> cached;
    for (const auto& entry : std::filesystem::directory_iterator(cache / "kestrow"))
        if (entry.path().filename().string().rfind("template_spectra-", 0) == 0)
            cached.push_back(entry.path().filename().string());
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached[0].find(".tmp"), std::string::npos) << cached[0];
}

// systemd's own reading of the unit file, in a root of its own where the programs it
// starts exist (as stand-ins: only their presence is checked). Without systemd-analyze on the machine there
// is nothing to ask.
TEST(FarmUnitsEndToEnd, SystemdAcceptsTheUnitFile) {
    const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
    if (analyze.isEmpty() || !std::filesystem::is_directory("/lib/systemd/system"))
        GTEST_SKIP() << "no systemd-analyze here";
    TempDir root;
    std::filesystem::create_directories(root / "opt/kestrow");
    std::filesystem::create_directories(root / "etc/systemd/system");
    std::filesystem::create_directories(root / "lib/systemd");
    for (const char* program : {"opt/kestrow/kestrow-cli", "bin/sh"}) {
        root.write(program, "#!/bin/sh\n");
        std::filesystem::permissions(root / program, std::filesystem::perms::owner_all);
    }
    std::filesystem::copy(
        "/lib/systemd/system", root / "lib/systemd/system",
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    std::filesystem::copy_file(kSource / "packaging/kestrow@.service",
                               root / "etc/systemd/system/kestrow@.service");

    QProcess verify;
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.start(analyze, {"--root=" + QString::fromStdString(root.path().string()), "verify", "--man=no",
                           "/etc/systemd/system/kestrow@.service"});
    ASSERT_TRUE(verify.waitForFinished(60000));
    const std::string said = verify.readAll().toStdString();
    EXPECT_EQ(verify.exitCode(), 0) << said;
    EXPECT_EQ(said, "") << "every complaint of systemd about the unit";
}

}  // namespace
}  // namespace kestrow::test
