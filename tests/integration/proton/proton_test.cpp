#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/input/input_simulator.h"
#include "core/platform/platform.h"
#include "core/screencap/screen_capturer.h"
#include "tests/support/wine_prefix.h"

// The Linux + Proton case: the game is a Windows program under Wine, and Kestrow reaches it
// through its X11 path, as for any Linux window. Our own Win32 program (proton_button.cpp)
// stands in for the game: it shows a window with a button and records every click of it.
namespace kestrow {
namespace {

const char* const kTitle = "Kestrow Proton 测试 — 按钮";
// The program's client background, RGB(40, 90, 200), as B, G, R.
const cv::Vec3b kBackground(200, 90, 40);

// The program running in a Wine prefix of the test's own. Everything started here ends on
// every path: the program runs under `timeout`, and the prefix ends all its processes and
// its server on destruction.
class WineProgram {
  public:
    bool start(std::string& error) {
        if (!prefix_.start(error)) return false;
        record_ = prefix_.scratch_path("clicks.txt");
        program_.setProcessEnvironment(prefix_.environment());
        program_.setProcessChannelMode(QProcess::MergedChannels);
        program_.start("timeout", {"-k", "5", "240", test::WinePrefix::wine(), KESTROW_PROTON_BUTTON,
                                   test::WinePrefix::windows_path(record_)});
        if (!program_.waitForStarted(10000)) {
            error = "the program did not start: " + program_.errorString().toStdString();
            return false;
        }
        started_ = true;
        return true;
    }

    ~WineProgram() {
        // The prefix's end takes the program with it.
        prefix_.stop();
        if (started_ && !program_.waitForFinished(10000)) {
            program_.kill();
            program_.waitForFinished(5000);
        }
    }

    // The lines the program has recorded so far.
    int clicks() const {
        QFile file(record_);
        if (!file.open(QIODevice::ReadOnly)) return 0;
        return static_cast<int>(file.readAll().count('\n'));
    }
    std::string output() { return program_.readAll().toStdString(); }

  private:
    test::WinePrefix prefix_;
    QString record_;
    QProcess program_;
    bool started_ = false;
};

// The button's rectangle in the frame: the block that is not background around the frame's
// centre, where the button sits. Under Wine the window path's frame holds Wine's own caption
// and border as well, so positions are found, not assumed.
std::optional<cv::Rect> find_button(const Frame& frame) {
    if (frame.empty()) return std::nullopt;
    const int x = frame.cols / 2;
    const int y = frame.rows / 2;
    auto background = [&](int px, int py) { return frame.at<cv::Vec3b>(py, px) == kBackground; };
    if (background(x, y)) return std::nullopt;
    int left = x, right = x, top = y, bottom = y;
    while (left > 0 && !background(left - 1, y))
        --left;
    while (right + 1 < frame.cols && !background(right + 1, y))
        ++right;
    while (top > 0 && !background(x, top - 1))
        --top;
    while (bottom + 1 < frame.rows && !background(x, bottom + 1))
        ++bottom;
    // A block that reaches the frame's edge is no button: the window is not painted yet.
    if (left == 0 || top == 0 || right + 1 == frame.cols || bottom + 1 == frame.rows) return std::nullopt;
    return cv::Rect(left, top, right - left + 1, bottom - top + 1);
}

class ProtonCaseTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY")) return;
        wine_ = std::make_unique<WineProgram>();
        if (!wine_->start(setup_error_)) return;
        // Wine's first window on a fresh prefix takes a while on a loaded machine.
        // It counts as there once it is listed, i.e. mapped, as the Run page would list it.
        for (int i = 0; i < 1200 && hwnd_ == 0; ++i) {
            for (const platform::TopWindow& window : platform::current()->windows().enum_top_windows())
                if (window.title == kTitle) hwnd_ = window.hwnd;
            if (hwnd_ == 0) QThread::msleep(100);
        }
        if (hwnd_ == 0) setup_error_ = "the program's window never appeared: " + wine_->output();
    }
    static void TearDownTestSuite() { wine_.reset(); }

    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
        ASSERT_TRUE(setup_error_.empty()) << setup_error_;
        ASSERT_NE(hwnd_, 0u);
    }

    // The program's picture once it has painted its button, or the last capture.
    static Frame painted_frame(ScreenCapturer& capturer) {
        Frame frame;
        for (int i = 0; i < 100; ++i) {
            frame = capturer.capture_game_area();
            if (find_button(frame)) break;
            QThread::msleep(100);
        }
        return frame;
    }

    static bool wait_for_clicks(int count) {
        for (int i = 0; i < 100; ++i) {
            if (wine_->clicks() >= count) return true;
            QThread::msleep(100);
        }
        return false;
    }

    static inline std::unique_ptr<WineProgram> wine_;
    static inline std::string setup_error_;
    static inline WindowHandle hwnd_ = 0;
};

TEST_F(ProtonCaseTest, TheProgramsWindowIsFoundByItsTitle) {
    EXPECT_EQ(platform::current()->windows().find_window(kTitle), hwnd_);
    EXPECT_EQ(platform::current()->windows().window_title(hwnd_), kTitle);
    EXPECT_EQ(platform::current()->windows().window_rect(hwnd_), (Rect{100, 100, 740, 580}));
}

TEST_F(ProtonCaseTest, EachCaptureMethodSeesTheProgramAndItsButton) {
    for (const char* method : {"printwindow", "dxgi"}) {
        SCOPED_TRACE(method);
        ScreenCapturer capturer(method);
        capturer.set_window(hwnd_);
        const Frame frame = painted_frame(capturer);
        ASSERT_FALSE(frame.empty());
        const auto button = find_button(frame);
        ASSERT_TRUE(button.has_value());
        if (std::string(method) == "printwindow") {
            // The window's own size: no stretching on the window path.
            EXPECT_EQ(button->width, 200);
            EXPECT_EQ(button->height, 100);
        } else {
            EXPECT_EQ(frame.cols, 1920);
            EXPECT_EQ(frame.rows, 1080);
        }
        // The program's background right beside the button.
        EXPECT_EQ(frame.at<cv::Vec3b>(button->y + button->height / 2, std::max(0, button->x - 10)),
                  kBackground);
    }
}

TEST_F(ProtonCaseTest, TheButtonRecordsAClickOfEachInputMethod) {
    ScreenCapturer capturer("printwindow");
    capturer.set_window(hwnd_);
    const Frame frame = painted_frame(capturer);
    const auto button = find_button(frame);
    ASSERT_TRUE(button.has_value());
    ASSERT_EQ(button->width, 200);
    const Point target =
        capturer.game_to_screen(button->x + button->width / 2, button->y + button->height / 2);

    int expected = wine_->clicks();
    for (const char* method : {"sendinput", "postmessage"}) {
        SCOPED_TRACE(method);
        InputSimulator input(method, hwnd_);
        EXPECT_EQ(input.method(), method);
        input.click_at(target.x, target.y);
        ++expected;
        EXPECT_TRUE(wait_for_clicks(expected)) << "clicks recorded: " << wine_->clicks();
    }
}

}  // namespace
}  // namespace kestrow
