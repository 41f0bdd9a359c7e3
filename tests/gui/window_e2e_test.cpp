// The kestrow window for real on the test display: the simulated game's device,
// F6/F9/F8 pressed with xdotool while another window has the focus, and the window
// closed in the middle of a run.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <QWidget>

#include <xcb/xcb.h>

#include <fstream>
#include <regex>
#include <string>

#include "core/platform/platform.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/gamesim_process.h"
#include "tests/support/simulated_device.h"
#include "tests/support/temp_dir.h"

namespace kestrow::test {
namespace {

const QString kBin = QStringLiteral(KESTROW_BIN_DIR);

std::string run_tool(const QString& program, const QStringList& args) {
    QProcess tool;
    tool.start(program, args);
    if (!tool.waitForFinished(30000)) {
        tool.kill();
        tool.waitForFinished(5000);
        return {};
    }
    return tool.readAllStandardOutput().toStdString();
}

void xdotool(const QStringList& args) {
    run_tool(QStringLiteral("xdotool"), args);
}

// Asks the window to close as a window manager would: WM_DELETE_WINDOW; whether the
// server took the request. The connection is closed right after, and on a loaded
// machine a request only flushed before the hang-up was seen never to reach the
// window (the window stayed open and the test waited out its margin), so the request
// is checked, a round trip, before the connection goes.
bool close_window(unsigned long window) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    auto atom = [c](const char* name) {
        auto* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
        free(reply);
        return a;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window);
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    const auto cookie = xcb_send_event_checked(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                                               reinterpret_cast<const char*>(&event));
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    const bool atoms = event.type != XCB_ATOM_NONE && event.data.data32[0] != XCB_ATOM_NONE;
    const bool sent = error == nullptr && atoms && !xcb_connection_has_error(c);
    free(error);
    xcb_disconnect(c);
    return sent;
}

// The text of the program's log file of this start.
std::string log_text(const std::filesystem::path& program) {
    std::string text;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(program / "logs", ec))
        text += read_text(entry.path());
    return text;
}

int taps(const GameSim& sim) {
    int n = 0;
    for (const auto& e : sim.events())
        if (e.value("event", "") == "tap") ++n;
    return n;
}

int game_runs(const GameSim& sim) {
    int runs = 0;
    for (const auto& e : sim.events())
        if (e.contains("counters")) runs = e["counters"].value("runs", 0);
    return runs;
}

class Kestrow {
  public:
    explicit Kestrow(const std::filesystem::path& program) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(QString::fromStdString((program / "kestrow").string()), {});
    }
    ~Kestrow() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    QProcess& process() { return process_; }

  private:
    QProcess process_;
};

TEST(WindowEndToEnd, HotkeysDriveARunOnTheSimulatedDeviceAndClosingEndsCleanly) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no display";
    {
        // The test asks the OS layer itself; a registration that works here works for
        // the window too (it is released before the window starts).
        std::string error;
        auto probe = platform::current()->hotkeys().register_hotkeys([](platform::Hotkey) {}, error);
        if (!probe || !error.empty())
            GTEST_SKIP() << "global hotkeys cannot be registered on this display: " << error;
    }

    PrivateAdbServer adb;
    TempDir program;
    ASSERT_TRUE(export_program_folder(program.path()));
    std::filesystem::copy_file(std::filesystem::path(kBin.toStdString()) / "kestrow", program / "kestrow");
    GameSim sim({"--floors", "1", "--advance-seconds", "1"});
    ASSERT_TRUE(sim.running()) << sim.output();

    QWidget focus_holder;
    focus_holder.setWindowTitle(QStringLiteral("kestrow e2e focus holder"));
    focus_holder.resize(300, 200);
    focus_holder.show();
    ASSERT_TRUE(wait_until([&] { return focus_holder.isVisible(); }));

    Kestrow kestrow(program.path());
    ASSERT_TRUE(wait_until([&] { return log_text(program.path()).find("热键") != std::string::npos; }, 60000))
        << log_text(program.path());
    const std::string startup = log_text(program.path());
    ASSERT_NE(startup.find("INFO 热键已注册 F6=开始 F8=停止 F9=暂停"), std::string::npos) << startup;
    // The simulated device is the only target here (a private adb server sees only the
    // devices on the emulator ports), so the Run page has it selected.
    // Another window has the focus; the keys reach Kestrow all the same.
    xdotool({"windowfocus", "--sync", QString::number(focus_holder.winId())});
    xdotool({"key", "F6"});
    ASSERT_TRUE(wait_until([&] { return game_runs(sim) >= 1; }, 240000)) << log_text(program.path());

    xdotool({"key", "F9"});
    ASSERT_TRUE(
        wait_until([&] { return log_text(program.path()).find("WARNING 用户暂停") != std::string::npos; }));
    // A turn under way when the pause came may still finish its clicks (on a loaded
    // machine that takes seconds: every look of the turn waits for the CPU); after that,
    // none. A pause that never holds the taps back fails here.
    int paused_taps = taps(sim);
    ASSERT_TRUE(wait_until(
        [&] {
            const int before = taps(sim);
            QThread::sleep(2);
            if (taps(sim) != before) return false;
            paused_taps = before;
            return true;
        },
        60000))
        << "taps went on after the pause";
    QThread::sleep(4);
    EXPECT_EQ(taps(sim), paused_taps) << "taps reached the device while paused";

    xdotool({"key", "F9"});
    ASSERT_TRUE(
        wait_until([&] { return log_text(program.path()).find("WARNING 继续运行") != std::string::npos; }));
    ASSERT_TRUE(wait_until([&] { return taps(sim) > paused_taps; }, 60000));
    xdotool({"key", "F8"});
    ASSERT_TRUE(wait_until(
        [&] { return log_text(program.path()).find("=== 运行结束 ===") != std::string::npos; }, 60000));

    // A new run, and the window closed in its middle: the process ends by itself with 0.
    // The end line comes just before the worker's thread is done; a start while it still
    // runs is ignored, so F6 is pressed again until the new run taps.
    const int before = taps(sim);
    bool tapped = false;
    for (int i = 0; i < 20 && !tapped; ++i) {
        xdotool({"key", "F6"});
        tapped = wait_until([&] { return taps(sim) > before; }, 5000);
    }
    ASSERT_TRUE(tapped);
    const auto windows = QString::fromStdString(run_tool("xdotool", {"search", "--name", "^Kestrow v"}))
                             .split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(windows.isEmpty());
    for (const auto& id : windows)
        EXPECT_TRUE(close_window(id.toULong())) << "the close request did not reach the server";
    // The close waits at most 3 s for the worker; the margin covers a loaded machine.
    ASSERT_TRUE(kestrow.process().waitForFinished(30000)) << log_text(program.path());
    EXPECT_EQ(kestrow.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(kestrow.process().exitCode(), 0);
}

}  // namespace
}  // namespace kestrow::test
