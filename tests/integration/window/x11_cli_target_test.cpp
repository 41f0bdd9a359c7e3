// kestrow-cli capture and tap bound to the simulated game's window on a real X server,
// with the methods a window needs: those configured, and in place of an "adb" one left
// from a device the method remembered before it (the default when none was), as a run
// of the same window uses. Skipped without DISPLAY.
#include <gtest/gtest.h>

#include <QProcess>

#include <cstdlib>

#include "core/config/document.h"
#include "core/config/paths.h"
#include "core/window/window_utils.h"
#include "tests/support/gamesim_process.h"
#include "tests/support/temp_dir.h"

namespace kestrow {
namespace {

struct CliResult {
    int status;
    Json json;
    std::string err;
};

CliResult run_cli(const QStringList& args) {
    QProcess process;
    process.start(KESTROW_CLI, args);
    const bool finished = process.waitForFinished(60000);
    EXPECT_TRUE(finished);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    const std::string out = process.readAllStandardOutput().toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            Json::parse(out, nullptr, false), process.readAllStandardError().toStdString()};
}

TEST(X11CliTargetTest, AWindowIsCapturedAndClickedWithTheMethodsAWindowNeeds) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    const auto before = test::game_windows_now();
    test::GameSim sim({"--window", "--window-size", "960x540", "--advance-seconds", "600"}, false);
    ASSERT_TRUE(sim.running()) << sim.output();
    const WindowHandle hwnd = test::wait_for_new_game_window(before);
    ASSERT_NE(hwnd, 0u);
    const QString title = QString::fromStdString(get_window_title(hwnd));

    struct Case {
        const char* name;
        Json game;
        const char* capture;
        const char* input;
    };
    const std::vector<Case> cases = {
        {"left from a device, earlier methods remembered",
         {{"capture_method", "adb"},
          {"input_backend", "adb"},
          {"prev_capture_method", "printwindow"},
          {"prev_input_backend", "sendmessage"}},
         "printwindow",
         "sendmessage"},
        {"left from a device, nothing remembered",
         {{"capture_method", "adb"}, {"input_backend", "adb"}},
         "framepool",
         "postmessage"},
        {"window methods stay, whatever is remembered",
         {{"capture_method", "printwindow"},
          {"input_backend", "sendmessage"},
          {"prev_capture_method", "dxgi"}},
         "printwindow",
         "sendmessage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        dir.write("config.json", Json{{"game", c.game}}.dump());
        const QString base = QString::fromStdString(path_to_utf8(dir.path()));
        const QString png = QString::fromStdString(path_to_utf8(dir.path() / "frame.png"));

        const CliResult capture = run_cli({"--base", base, "--json", "capture", png, "--window", title});
        ASSERT_FALSE(capture.json.is_discarded()) << capture.err;
        EXPECT_EQ(capture.json.value("capture_method", ""), c.capture);
        EXPECT_EQ(capture.status, 0) << capture.err;

        const CliResult tap = run_cli({"--base", base, "--json", "tap", "5", "5", "--window", title});
        ASSERT_FALSE(tap.json.is_discarded()) << tap.err;
        EXPECT_EQ(tap.json.value("input_method", ""), c.input);
        EXPECT_EQ(tap.status, 0) << tap.err;
    }
}

}  // namespace
}  // namespace kestrow
