// kestrow-cli run farms the simulated game's window with each capture method and each
// input method, for a short bounded run each; then once more with another window laid
// over the game, where the window's own picture and the window messages must still work.
// Each case prints one row of a table of what it did.
#include <gtest/gtest.h>

#include <QProcess>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/integration/x11/x11_test_support.h"
#include "tests/support/simulated_device.h"
#include "tests/support/temp_dir.h"

namespace kestrow::test {
namespace {

const QString kBin = QStringLiteral(KESTROW_BIN_DIR);
const char* const kTitle = "Chaos Zero Nightmare — simulator";
// Long enough for a few turns on a loaded 2-core machine; the game must have moved on
// at least twice.
constexpr int kRunSeconds = 40;

struct Tally {
    int hits = 0;
    int strays = 0;
    int screens = 0;  // screen changes
    std::string stray_lines;
};

Tally tally(const std::filesystem::path& event_log, double after = 0) {
    Tally t;
    std::ifstream in(event_log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const auto e = nlohmann::json::parse(line, nullptr, false);
        if (e.is_discarded() || e.value("time", 0.0) < after) continue;
        if (e.value("event", "") == "tap") (e.value("hit", false) ? t.hits : t.strays)++;
        if (e.value("event", "") == "tap" && !e.value("hit", false)) t.stray_lines += line + "\n";
        if (e.contains("transition") && e["transition"].is_object()) ++t.screens;
    }
    return t;
}

// The time of the first hit tap in the log, if there is one.
std::optional<double> first_hit(const std::filesystem::path& event_log) {
    std::ifstream in(event_log);
    std::string line;
    while (std::getline(in, line)) {
        const auto e = nlohmann::json::parse(line, nullptr, false);
        if (!e.is_discarded() && e.value("event", "") == "tap" && e.value("hit", false))
            return e.value("time", 0.0);
    }
    return std::nullopt;
}

// The simulator's window, ended on every path.
class SimulatorWindow {
  public:
    explicit SimulatorWindow(const std::filesystem::path& event_log) {
        game_.setReadChannel(QProcess::StandardError);
        game_.start(kBin + "/kestrow-gamesim",
                    {"--window", "--no-adb", "--floors", "1", "--advance-seconds", "1", "--event-log",
                     QString::fromStdString(event_log.string())});
        std::string said;
        while (said.find("shown") == std::string::npos && game_.waitForReadyRead(20000))
            said += game_.readAllStandardError().toStdString();
        shown_ = said.find("shown") != std::string::npos;
    }
    ~SimulatorWindow() {
        game_.terminate();
        if (!game_.waitForFinished(5000)) game_.kill();
        game_.waitForFinished(2000);
    }
    bool shown() const { return shown_; }

  private:
    QProcess game_;
    bool shown_ = false;
};

struct Case {
    const char* capture;
    const char* input;
    bool covered;
};

class WindowMethodsEndToEnd : public ::testing::TestWithParam<Case> {
  protected:
    static void SetUpTestSuite() {
        std::printf("| capture | input | covered | hit taps | stray taps | screen changes |\n");
        std::printf("|---|---|---|---|---|---|\n");
    }
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    }
    // A program folder as the simulated game exports it, set to the case's methods.
    ::testing::AssertionResult make_program_folder(const Case& c) {
        return export_program_folder(dir.path(), [&c](nlohmann::ordered_json& config) {
            // The game repaints some time after a click; a loaded machine stretches that.
            config["timing"]["post_click_wait"] = 1.0;
            config["game"]["capture_method"] = c.capture;
            config["game"]["input_backend"] = c.input;
        });
    }
    TempDir dir;
};

TEST_P(WindowMethodsEndToEnd, ClicksLandAndTheGameMovesOn) {
    const Case c = GetParam();
    ASSERT_TRUE(make_program_folder(c));
    const auto event_log = dir / "events.jsonl";
    SimulatorWindow game(event_log);
    ASSERT_TRUE(game.shown());

    QProcess cli;
    cli.start(kBin + "/kestrow-cli",
              {"--base", QString::fromStdString(dir.path().string()), "run", "--window", kTitle, "--seconds",
               QString::number(kRunSeconds), "--json"});
    std::optional<test::x11::ColourWindow> cover;
    double covered_from = 0;
    if (c.covered) {
        // Laid over the whole game once the run is under way: from then on the game is
        // seen only through its own picture and reached only through its messages.
        std::optional<double> hit;
        for (int i = 0; i < 600 && !hit && cli.state() != QProcess::NotRunning; ++i) {
            cli.waitForFinished(100);
            hit = first_hit(event_log);
        }
        ASSERT_TRUE(hit) << "no click landed before the cover";
        cover.emplace("kestrow test: cover", Rect{0, 0, 1920, 1080}, 0x336699);
        ASSERT_TRUE(cover->ok());
        covered_from = *hit + 0.001;
    }
    // The run is bounded by its --seconds; once the game has moved on far enough it is
    // interrupted (it stops at the head of its next turn), so a quick machine does not
    // wait out the whole bound.
    const int wanted = c.covered ? 1 : 2;
    bool interrupted = false;
    for (int i = 0;
         i < (kRunSeconds + 120) * 4 && cli.state() != QProcess::NotRunning && !cli.waitForFinished(250);
         ++i) {
        const Tally so_far = tally(event_log, covered_from);
        if (!interrupted && so_far.hits >= wanted && so_far.screens >= wanted) {
            ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
            interrupted = true;
        }
    }
    ASSERT_TRUE(cli.state() == QProcess::NotRunning || cli.waitForFinished(1000)) << "the run did not stop";
    const std::string err = cli.readAllStandardError().toStdString();
    ASSERT_EQ(cli.exitCode(), 0) << err;

    const Tally t = tally(event_log, covered_from);
    std::printf("| %s | %s | %s | %d | %d | %d |\n", c.capture, c.input, c.covered ? "yes" : "no", t.hits,
                t.strays, t.screens);
    std::fflush(stdout);
    EXPECT_NE(err.find(std::string("捕获方式=") + c.capture), std::string::npos) << err;
    EXPECT_EQ(err.find("回退"), std::string::npos) << err;
    EXPECT_EQ(err.find("启动失败"), std::string::npos) << err;
    // Seeing and clicking work when the game moves on, screen after screen. Taps that
    // miss are the action table's concern (its own end-to-end test counts them on the
    // device path); they are in the table, and listed here when the case fails.
    // Under the cover, one screen recognised and clicked through is the proof.
    EXPECT_GE(t.hits, wanted) << err << t.stray_lines;
    EXPECT_GE(t.screens, wanted) << t.stray_lines;
}

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const char* capture : {"framepool", "dxgi", "printwindow"})
        for (const char* input : {"postmessage", "sendmessage", "sendinput"})
            all.push_back({capture, input, false});
    for (const char* capture : {"framepool", "printwindow"})
        for (const char* input : {"postmessage", "sendmessage"})
            all.push_back({capture, input, true});
    return all;
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, WindowMethodsEndToEnd, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.capture) + "_" + info.param.input +
                                    (info.param.covered ? "_covered" : "");
                         });

}  // namespace
}  // namespace kestrow::test
