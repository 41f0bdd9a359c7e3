#include <gtest/gtest.h>

#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/wine_prefix.h"

// The tests' Wine prefix: how a failed step reads, what reaches Wine of the test's own
// environment, and that a prefix's server has ended by the time the prefix is gone.
namespace kestrow::test {
namespace {

TEST(WinePrefix, AFailedStepGivesItsExitStatusAndTheEndOfItsOutput) {
    WinePrefix prefix;
    const auto failed = prefix.run("/bin/sh", {"-c", "echo started; echo 'the reason' >&2; exit 3"}, 10);
    ASSERT_TRUE(failed.has_value());
    EXPECT_NE(failed->find("exit status 3 after"), std::string::npos) << *failed;
    EXPECT_NE(failed->find("the reason"), std::string::npos) << *failed;
    EXPECT_FALSE(prefix.run("/bin/sh", {"-c", "exit 0"}, 10).has_value());
}

TEST(WinePrefix, AStepThatOverrunsIsKilledAndSaysSo) {
    WinePrefix prefix;
    const auto failed = prefix.run("/bin/sleep", {"30"}, 1);
    ASSERT_TRUE(failed.has_value());
    EXPECT_NE(failed->find("still running after"), std::string::npos) << *failed;
    const auto missing = prefix.run("/nonexistent/kestrow-program", {}, 1);
    ASSERT_TRUE(missing.has_value());
    EXPECT_NE(missing->find("did not start"), std::string::npos) << *missing;
}

TEST(WinePrefix, TheSanitizersAndOtherWineSettingsDoNotReachWine) {
    const char* names[] = {"LD_PRELOAD", "ASAN_OPTIONS", "TSAN_OPTIONS", "WINESERVER"};
    for (const char* name : names)
        ::setenv(name, "from-the-test", 1);
    WinePrefix prefix;
    for (const char* name : names) {
        ::unsetenv(name);
        EXPECT_FALSE(prefix.environment().contains(name)) << name;
    }
    // Wine's server folder goes under the prefix's own TMPDIR.
    const QString tmp = prefix.environment().value("TMPDIR");
    EXPECT_TRUE(QFileInfo(tmp).isDir()) << tmp.toStdString();
    EXPECT_TRUE(prefix.environment().value("WINEPREFIX").startsWith(QFileInfo(tmp).path()));
}

// The pid of a process whose working folder lies under `folder` (the server works in its
// socket folder), or 0.
long process_working_under(const QString& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const auto cwd = std::filesystem::read_symlink(entry.path() / "cwd", ec);
        if (!ec && QString::fromStdString(cwd.string()).startsWith(folder))
            return std::strtol(entry.path().filename().c_str(), nullptr, 10);
    }
    return 0;
}

// Whether process `pid` has exited (or is a zombie waiting for its parent) within `ms`.
bool ended_within(long pid, int ms) {
    for (int waited = 0; waited <= ms; waited += 50) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(WinePrefix, StopEndsTheServerBeforeThePrefixIsRemoved) {
    WinePrefix prefix;
    std::string error;
    ASSERT_TRUE(prefix.start(error)) << error;
    const QString tmp = prefix.environment().value("TMPDIR");
    const QString prefix_folder = prefix.environment().value("WINEPREFIX");
    EXPECT_FALSE(prefix.run(WinePrefix::wine(), {"cmd", "/c", "echo", "ok"}, 60).has_value());
    const long server = process_working_under(tmp);
    prefix.stop();
    EXPECT_FALSE(QFileInfo::exists(prefix_folder));
    if (server != 0) {
        // Its lock is free when -w returns; the process itself may take a moment to exit.
        EXPECT_TRUE(ended_within(server, 2000)) << "server " << server;
    } else {
        // Debian's Wine puts the server's folder under /run/user/<uid> when that exists.
        EXPECT_TRUE(QFileInfo(QString("/run/user/%1").arg(::getuid())).isDir());
    }
}

}  // namespace
}  // namespace kestrow::test
