// The window path of the Windows program under Wine: the simulated game's Windows build
// as a Windows window, seen and clicked by kestrow-cli.exe with every capture and input
// method. Under Wine the window messages and SendInput reach the game; no capture method
// sees it: Wine's PrintWindow only sends WM_PRINT, which the game's window does not
// answer (a black picture), Wine has no desktop duplication (DuplicateOutput answers
// E_NOTIMPL), and Windows.Graphics.Capture is not part of this build. Each of those must
// fail as the program says it does: a black frame reported as nothing captured, the
// reason in the log, and a run that clicks nothing it cannot see. Also the deep-learning
// recogniser, which Wine's own C++ runtime cannot run: refused at once with the reason.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "tests/e2e/windows/windows_program.h"
#include "tests/support/no_adb_server.h"
#include "tests/support/simulated_device.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wine_prefix.h"

namespace kestrow::test {
namespace {

const char* const kTitle = "Chaos Zero Nightmare — simulator";
// The window's client area; the game's scenes are 1920x1080, so a click at a frame point
// lands at 1.5 times it in the scene.
constexpr int kClientWidth = 1280;
constexpr int kClientHeight = 720;
constexpr double kSceneScale = 1920.0 / kClientWidth;

// The simulated game's Windows build, built beside the portable folder's programs
// (build/windows/bin) but not part of the player's folder.
std::filesystem::path windows_gamesim() {
    return portable_folder().parent_path().parent_path() / "bin" / "kestrow-gamesim.exe";
}

// kestrow-gamesim.exe with its window under Wine, ended with the suite (the prefix's end
// takes whatever is left of it).
class GameWindow {
  public:
    GameWindow(const WinePrefix& prefix, const std::filesystem::path& folder,
               const std::filesystem::path& events) {
        game_.setProcessEnvironment(prefix.environment());
        game_.setReadChannel(QProcess::StandardError);
        game_.start(
            WinePrefix::wine(),
            {QString::fromStdString((folder / "kestrow-gamesim.exe").string()), "--window", "--window-size",
             QString("%1x%2").arg(kClientWidth).arg(kClientHeight), "--no-adb", "--floors", "1",
             "--event-log", WinePrefix::windows_path(QString::fromStdString(events.string()))});
        while (said_.find("shown") == std::string::npos && game_.waitForReadyRead(60000))
            said_ += game_.readAllStandardError().toStdString();
    }
    ~GameWindow() {
        game_.terminate();
        if (!game_.waitForFinished(5000)) game_.kill();
        game_.waitForFinished(2000);
    }
    bool shown() const { return said_.find("shown") != std::string::npos; }
    const std::string& said() const { return said_; }

  private:
    QProcess game_;
    std::string said_;
};

// One prefix, one program folder and one game window for the suite: each costs seconds.
class WindowsWindowPath : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (portable_folder().empty() || !std::getenv("DISPLAY")) return;
        dir_ = std::make_unique<TempDir>();
        prefix_ = std::make_unique<WinePrefix>();
        if (!prefix_->start(setup_error_)) return prefix_.reset();
        program_ = std::make_unique<WindowsProgramFolder>();
        if (!program_->make(
                dir_->path(), [](nlohmann::ordered_json&) {}, setup_error_))
            return program_.reset();
        std::error_code ec;
        std::filesystem::copy_file(windows_gamesim(), program_->path() / "kestrow-gamesim.exe", ec);
        if (ec) {
            setup_error_ =
                "no " + windows_gamesim().string() + " (scripts/build-windows builds it): " + ec.message();
            return program_.reset();
        }
        game_ = std::make_unique<GameWindow>(*prefix_, program_->path(), events());
        if (!game_->shown()) {
            setup_error_ = "the game's window did not show under Wine: " + game_->said();
            game_.reset();
        }
    }
    static void TearDownTestSuite() {
        game_.reset();
        program_.reset();
        prefix_.reset();
        dir_.reset();
    }

    void SetUp() override {
        if (portable_folder().empty())
            GTEST_SKIP() << "KESTROW_WINDOWS_PROGRAM names no portable folder (scripts/test windows sets it)";
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the game's window needs an X display";
        ASSERT_TRUE(prefix_ && program_ && game_) << setup_error_;
    }

    static std::filesystem::path events() { return dir_->path() / "events.jsonl"; }

    // config.json of the program folder, set to these methods.
    static void use_methods(const std::string& capture, const std::string& input) {
        const auto path = program_->path() / "config.json";
        std::ifstream in(path);
        auto config = nlohmann::ordered_json::parse(in);
        in.close();
        config["game"]["capture_method"] = capture;
        config["game"]["input_backend"] = input;
        std::ofstream(path) << config.dump(2);
    }

    // kestrow-cli.exe on the game window, with no adb server in reach.
    static WineRun cli(const QStringList& arguments, int seconds = 60) {
        QProcessEnvironment env = prefix_->environment();
        env.insert("ANDROID_ADB_SERVER_PORT", QString::number(no_adb_.port()));
        return program_->run_cli_alone(env, arguments, seconds);
    }

    static inline std::unique_ptr<TempDir> dir_;
    static inline std::unique_ptr<WinePrefix> prefix_;
    static inline std::unique_ptr<WindowsProgramFolder> program_;
    static inline std::unique_ptr<GameWindow> game_;
    static inline std::string setup_error_;
    static inline NoAdbServer no_adb_;
};

// ---- capture: none of the methods sees the window under Wine, and each says so ----

struct CaptureCase {
    const char* method;
    const char* backend;           // the backend the facade built
    std::vector<const char*> log;  // lines that give the reason
};

void PrintTo(const CaptureCase& c, std::ostream* out) {
    *out << c.method;
}

class WindowsWindowCapture : public WindowsWindowPath, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(WindowsWindowCapture, AFrameNothingWasCapturedIntoIsReportedAsNoCapture) {
    const CaptureCase c = GetParam();
    use_methods(c.method, "postmessage");
    const auto picture = dir_->path() / (std::string(c.method) + ".png");
    const WineRun run = cli({"--log", "--json", "--window", kTitle, "capture",
                             WinePrefix::windows_path(QString::fromStdString(picture.string()))});
    // Not a frame: exit status 1, and the JSON says the picture is blank.
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(
        run.err.find("the frame is black: nothing could be captured from window '" + std::string(kTitle)),
        std::string::npos)
        << run.err;
    const auto answer = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(answer.is_discarded()) << run.out << run.err;
    EXPECT_EQ(answer["blank"], true);
    EXPECT_EQ(answer["capture_method"], c.method);
    for (const char* line : c.log)
        EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
    // The file written is the black picture it says it is, of the game area's size.
    const cv::Mat frame = cv::imread(picture.string());
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(cv::countNonZero(frame.reshape(1)), 0);
    if (std::string(c.backend) == "printwindow") {
        EXPECT_EQ(frame.cols, kClientWidth);
        EXPECT_EQ(frame.rows, kClientHeight);
    }
}

const char* const kNoDuplication =
    "DXGI 截图器创建失败: DXGI desktop duplication failed at DuplicateOutput (HRESULT 0x80004001)";

INSTANTIATE_TEST_SUITE_P(
    EveryMethod, WindowsWindowCapture,
    ::testing::Values(
        // Wine prints by sending WM_PRINT, which the game's window does not answer: the
        // picture is black, though PrintWindow reports success.
        CaptureCase{"printwindow", "printwindow", {"屏幕捕获方式: printwindow (后端: printwindow)"}},
        CaptureCase{"dxgi", "dxgi", {"屏幕捕获方式: dxgi (后端: dxgi)", kNoDuplication}},
        CaptureCase{"auto", "dxgi", {"屏幕捕获方式: auto (后端: dxgi)", kNoDuplication}},
        CaptureCase{"framepool",
                    "dxgi",
                    {"FramePool 后端不可用，回退到 DXGI: Windows.Graphics.Capture is not part of this build",
                     "屏幕捕获: 请求方式 'framepool' 不可用，已回退到 'dxgi'", kNoDuplication}}),
    [](const ::testing::TestParamInfo<CaptureCase>& info) { return std::string(info.param.method); });

// ---- input: every window input method reaches the game where the frame point maps ----

// The taps the game logged after the first `skip` events.
std::vector<nlohmann::json> taps_after(const std::filesystem::path& log, std::size_t skip) {
    std::vector<nlohmann::json> taps;
    const auto all = read_events(log);
    for (std::size_t i = skip; i < all.size(); ++i)
        if (all[i].value("event", "") == "tap") taps.push_back(all[i]);
    return taps;
}

// The game logs a tap a moment after the click reached its window.
std::vector<nlohmann::json> wait_for_taps(const std::filesystem::path& log, std::size_t skip) {
    QElapsedTimer clock;
    clock.start();
    std::vector<nlohmann::json> taps = taps_after(log, skip);
    while (taps.empty() && clock.elapsed() < 10000) {
        QProcess().waitForFinished(100);  // a plain pause
        taps = taps_after(log, skip);
    }
    return taps;
}

class WindowsWindowInput : public WindowsWindowPath, public ::testing::WithParamInterface<const char*> {};

TEST_P(WindowsWindowInput, AClickLandsInTheGameWhereTheFramePointMaps) {
    const std::string method = GetParam();
    // PrintWindow's (black) frame has the client area's size, so frame points are client
    // points, and the game maps them to its scene.
    use_methods("printwindow", method);
    // A point away from every control, so the game stays where it is for the next case.
    const int x = 100, y = 100;
    const std::size_t before = read_events(events()).size();
    const WineRun run = cli({"--json", "--window", kTitle, "tap", QString::number(x), QString::number(y)});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto answer = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(answer.is_discarded()) << run.out;
    EXPECT_EQ(answer["input_method"], method);

    const auto taps = wait_for_taps(events(), before);
    ASSERT_EQ(taps.size(), 1u) << "one click, seen once by the game";
    const auto& at = taps[0]["tap"];
    EXPECT_NEAR(at[0].get<double>(), x * kSceneScale, 2.0) << taps[0].dump();
    EXPECT_NEAR(at[1].get<double>(), y * kSceneScale, 2.0) << taps[0].dump();
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, WindowsWindowInput,
                         ::testing::Values("postmessage", "sendmessage", "sendinput"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

TEST_F(WindowsWindowPath, AClickOnAControlMovesTheGameOn) {
    use_methods("printwindow", "postmessage");
    const std::size_t before = read_events(events()).size();
    // The main menu's entry, at (960, 855) of the scene.
    const WineRun run = cli({"--window", kTitle, "tap", "640", "570"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto taps = wait_for_taps(events(), before);
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0]["hit"], true) << taps[0].dump();
    EXPECT_EQ(taps[0]["transition"]["from"], "main_menu") << taps[0].dump();
}

// ---- a run on what it cannot see ----

TEST_F(WindowsWindowPath, ARunOnBlackFramesClicksNothing) {
    use_methods("printwindow", "postmessage");
    const std::size_t before = read_events(events()).size();
    const WineRun run = cli({"run", "--window", kTitle, "--seconds", "6", "--json"}, 60);
    ASSERT_FALSE(run.hung_at_exit) << run.err;
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("捕获方式=printwindow"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("=== 运行结束 ==="), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("运行错误"), std::string::npos) << run.err;
    // Nothing recognised on a black picture, so nothing clicked.
    EXPECT_NE(run.err.find("状态 无 -> unknown"), std::string::npos) << run.err;
    EXPECT_TRUE(taps_after(events(), before).empty()) << "the run clicked without seeing the game";
}

// ---- the deep-learning recogniser ----

TEST_F(WindowsWindowPath, TheDeepLearningRecogniserIsRefusedAtOnceOnWinesCppRuntime) {
    // A season offer's buff cards, drawn by the Linux build of the game.
    const auto picture = dir_->path() / "season_offer.png";
    QProcess render;
    render.start(QStringLiteral(KESTROW_BIN_DIR "/kestrow-gamesim"),
                 {"render", "season_offer", QString::fromStdString(picture.string())});
    ASSERT_TRUE(render.waitForFinished(60000) && render.exitCode() == 0)
        << render.readAllStandardError().toStdString();
    const QString frame = WinePrefix::windows_path(QString::fromStdString(picture.string()));

    // ONNX Runtime's DLL needs Microsoft's C++ runtime 14.44 or newer; Wine's own
    // msvcp140.dll lays std::mutex out as older runtimes did, and ONNX Runtime's first
    // lock would never return. Refused before that, within the command's time.
    QElapsedTimer clock;
    clock.start();
    const WineRun paddle = cli({"ocr", frame, "--backend", "paddle"}, 60);
    EXPECT_LT(clock.elapsed(), 30000) << "the recogniser's set-up hung";
    EXPECT_EQ(paddle.exit_code, 1) << paddle.err;
    EXPECT_NE(paddle.err.find("ONNX Runtime 无法使用: 它需要 Microsoft Visual C++ 运行库 14."),
              std::string::npos)
        << paddle.err;
    EXPECT_NE(paddle.err.find("MSVCP140.dll 为 无版本信息"), std::string::npos) << paddle.err;

    // The system recogniser reads the same buff text under Wine.
    const WineRun system = cli({"ocr", frame, "--backend", "windows", "--find", "移除2张随机卡牌"}, 60);
    EXPECT_EQ(system.exit_code, 0) << system.err;
    EXPECT_NE(system.out.find("found 移除2张随机卡牌 at "), std::string::npos) << system.out << system.err;
}

}  // namespace
}  // namespace kestrow::test
