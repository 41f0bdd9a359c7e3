// The simulator's window under X11 (Xvfb in the test run): found by its title,
// and a click in the window reaches the scene at the scaled-back position.
#include <gtest/gtest.h>

#include <QProcess>
#include <QThread>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"

namespace {

using Json = nlohmann::json;

// Returns what the program printed to standard output. The exit code and standard error are
// dropped, so a program that fails to start looks the same as one that printed nothing; callers
// judge by the text alone.
QByteArray run(const QString& program, const QStringList& args, int timeout_ms = 20000) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        // kill() does not wait for the process to end, so this second wait lets it finish before p
        // is destroyed.
        p.waitForFinished();
    }
    return p.readAllStandardOutput();
}

class SimWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        // The skip returns from SetUp before sim_ is started; TearDown still runs and finds
        // nothing to stop.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
        log_ = dir_.path() / "events.jsonl";
        sim_.start(KESTROW_GAMESIM, {"--window", "--no-adb", "--window-size", "960x540", "--event-log",
                                     QString::fromStdString(log_.string())});
        ASSERT_TRUE(sim_.waitForStarted(5000));
    }
    void TearDown() override {
        if (sim_.state() == QProcess::NotRunning) return;
        sim_.terminate();
        if (!sim_.waitForFinished(5000)) sim_.kill();
        sim_.waitForFinished(5000);
    }

    // The id of the mapped window with exactly this title, waiting for it to show.
    QString find_window() {
        // The simulator may have started without its window showing yet, so the search is repeated
        // up to 100 times with 100 ms between tries, at least 10 seconds in all.
        for (int i = 0; i < 100; ++i) {
            // xdotool matches --name as a pattern anywhere in a title, so other windows can turn
            // up here; the exact comparison below picks the right one.
            const auto ids = QString::fromUtf8(run("xdotool", {"search", "--onlyvisible", "--name",
                                                               "Chaos Zero Nightmare"}))
                                 .split('\n', Qt::SkipEmptyParts);
            for (const auto& id : ids)
                if (QString::fromUtf8(run("xdotool", {"getwindowname", id})).trimmed() ==
                    QString::fromUtf8("Chaos Zero Nightmare — simulator"))
                    return id;
            QThread::msleep(100);
        }
        // An empty id means the window did not show in time; callers must check it before passing
        // it to xdotool.
        return {};
    }

    std::vector<Json> taps() const {
        std::vector<Json> out;
        // The whole log is read again on each call. While the file does not exist yet the stream
        // fails to open and the result is empty, which the caller's polling takes as "no tap so
        // far".
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) {
            Json e = Json::parse(line);
            if (e["event"] == "tap") out.push_back(e);
        }
        return out;
    }

    // Declared before sim_, so the process object is destroyed first and the folder holding its
    // log goes after it.
    kestrow::test::TempDir dir_;
    std::filesystem::path log_;
    QProcess sim_;
};

TEST_F(SimWindowTest, IsFoundByItsTitle) {
    const QString id = find_window();
    ASSERT_FALSE(id.isEmpty());
    const QString geometry = QString::fromUtf8(run("xdotool", {"getwindowgeometry", id}));
    EXPECT_TRUE(geometry.contains("960x540")) << geometry.toStdString();
}

TEST_F(SimWindowTest, AClickInTheWindowTapsTheScene) {
    const QString id = find_window();
    ASSERT_FALSE(id.isEmpty());
    // Half-size window: (480, 427) is the scene's (960, 854), on the zero-system button.
    run("xdotool", {"mousemove", "--window", id, "480", "427", "click", "1"});
    std::vector<Json> seen;
    // The tap reaches the log some time after xdotool returns, so the log is polled until the
    // first tap shows. The size check then also fails if one click was logged twice.
    for (int i = 0; i < 100 && seen.empty(); ++i) {
        QThread::msleep(100);
        seen = taps();
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["tap"], Json::array({960, 854}));
    EXPECT_EQ(seen[0]["control"], "zero_system");
    EXPECT_EQ(seen[0]["transition"]["to"], "zero_system_entry");
}

}  // namespace
