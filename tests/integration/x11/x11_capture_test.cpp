#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/platform/platform.h"
#include "core/platform/x11/x11_capture.h"
#include "core/platform/x11/x11_pixels.h"
#include "core/platform/x11/x11_windows.h"
#include "tests/integration/x11/x11_test_support.h"
#include "tests/support/log_capture.h"

namespace kestrow::platform::x11 {
namespace {

using test::x11::Colour;
using test::x11::ColourWindow;
using test::x11::pixel;

constexpr uint32_t kRed = 0xc02010;
constexpr uint32_t kGreen = 0x20b040;
constexpr uint32_t kBlue = 0x1030d0;
constexpr uint32_t kGrey = 0x808080;

// The frames a capture session delivered, the latest kept as one image.
class Frames {
  public:
    // The callback keeps a pointer to this object, so Frames must outlive the session: declare it
    // before the session, as the tests do.
    FrameArrived callback() {
        return [this](const uint8_t* bgra, int width, int height) {
            // Copies the frame into an image of our own, dropping each fourth byte: pixel 2 goes
            // from bytes 8..10 to bytes 6..8. The copy is made before the lock is taken, so a
            // waiting test is not held up by it.
            Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
            for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
                for (int k = 0; k < 3; ++k)
                    image.bgr[i * 3 + k] = bgra[i * 4 + k];
            }
            std::lock_guard lock(mutex_);
            latest_ = std::move(image);
            ++count_;
            changed_.notify_all();
        };
    }
    // Waits (bounded) for a frame whose pixel at (x, y) is `colour`.
    std::optional<Image> wait_for(int x, int y, Colour colour) {
        std::unique_lock lock(mutex_);
        // Only the latest frame is looked at, so a colour that is soon painted over can be missed.
        // The size check keeps (x, y) inside a frame smaller than expected.
        const bool found = changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            return latest_ && x < latest_->width && y < latest_->height && pixel(*latest_, x, y) == colour;
        });
        if (!found) return std::nullopt;
        return latest_;
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Image> latest_;
    int count_ = 0;
};

class X11CaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    }
    // Prints until the pixel at (x, y) reads `colour` (the window repaints itself into its
    // off-screen picture shortly after the first print redirects it).
    std::optional<Image> print_until(WindowHandle hwnd, int x, int y, Colour colour) {
        // At most 100 tries with 50 ms between them, about 5 s plus the prints themselves. If the
        // colour never shows, the last picture is returned all the same, so the caller must check
        // the pixels itself.
        std::optional<Image> image;
        for (int i = 0; i < 100; ++i) {
            bool printed = false;
            image = capture.print_window(hwnd, printed);
            if (image && printed && pixel(*image, x, y) == colour) return image;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return image;
    }
    // capture is constructed from windows, so windows must be declared first.
    X11Windows windows;
    X11Capture capture{windows};
};

TEST_F(X11CaptureTest, DesktopGrabIsTheWholeScreenAsShown) {
    ColourWindow game("kestrow test: desktop", Rect{100, 100, 500, 400}, kRed);
    // Overlaps the first window from x = 300 to 500: (150, 150) lies on the red part alone, (350,
    // 150) where both are.
    ColourWindow cover("kestrow test: cover", Rect{300, 100, 500, 400}, kBlue);
    ASSERT_TRUE(game.ok() && cover.ok());
    std::string error;
    auto grabber = capture.create_desktop_grabber(error);
    ASSERT_TRUE(grabber) << error;
    const auto image = grabber->grab();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 1920);
    EXPECT_EQ(image->height, 1080);
    EXPECT_EQ(pixel(*image, 150, 150), Colour::of(kRed));
    // The desktop shows what lies on top.
    EXPECT_EQ(pixel(*image, 350, 150), Colour::of(kBlue));
    grabber->stop();
    EXPECT_FALSE(grabber->grab());
}

// Where the window is and what lies over it must not change what printing it gives.
TEST_F(X11CaptureTest, PrintedWindowIsItsOwnPictureWhereverItIs) {
    struct Case {
        const char* what;
        Point at;
        bool covered;
    };
    // At (-150, -100) the window's first 150 columns and 100 rows are off the screen; at (1820,
    // 1000) only 100 by 80 pixels are on it.
    const Case cases[] = {
        {"on screen", {200, 200}, false},
        {"covered", {200, 200}, true},
        {"off the left and top", {-150, -100}, false},
        {"off the right and bottom", {1820, 1000}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ColourWindow game(std::string("kestrow test: print ") + c.what,
                          Rect{c.at.x, c.at.y, c.at.x + 400, c.at.y + 300}, kRed);
        game.add_child(Rect{200, 150, 300, 250}, kGreen);
        std::optional<ColourWindow> cover;
        if (c.covered)
            cover.emplace("kestrow test: cover", Rect{c.at.x + 100, c.at.y + 50, c.at.x + 500, c.at.y + 400},
                          kBlue);
        const auto image = print_until(game.handle(), 150, 100, Colour::of(kRed));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 400);
        EXPECT_EQ(image->height, 300);
        // (399, 299) is the window's last pixel, and (199, 149) the last one before the green
        // child, whose corner is at (200, 150).
        for (const Point p : {Point{10, 10}, Point{150, 100}, Point{399, 299}, Point{199, 149}}) {
            EXPECT_EQ(pixel(*image, p.x, p.y), Colour::of(kRed)) << p.x << "," << p.y;
        }
        EXPECT_EQ(pixel(*image, 250, 200), Colour::of(kGreen));
    }
}

TEST_F(X11CaptureTest, WindowCaptureFollowsTheWindowsDrawing) {
    ColourWindow game("kestrow test: framepool", Rect{150, 150, 790, 630}, kRed);
    ASSERT_TRUE(game.ok());
    std::string error;
    ASSERT_TRUE(capture.window_capture_available(error)) << error;
    Frames frames;
    auto session = capture.start_window_capture("kestrow test: framepool", 1, frames.callback(), error);
    ASSERT_TRUE(session) << error;
    auto first = frames.wait_for(320, 240, Colour::of(kRed));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 640);
    EXPECT_EQ(first->height, 480);

    // Covered, then redrawn under the cover, then pushed half off the screen: the frames
    // keep showing the window's own drawing.
    ColourWindow cover("kestrow test: cover", Rect{100, 100, 900, 700}, kBlue);
    game.set_colour(kGreen);
    EXPECT_TRUE(frames.wait_for(320, 240, Colour::of(kGreen)));
    // From (1600, 800) only 320 by 280 pixels are still on the screen, so the pixel at (600, 400)
    // is one the screen cannot show.
    game.move(1600, 800);
    game.set_colour(kGrey);
    const auto moved = frames.wait_for(600, 400, Colour::of(kGrey));
    ASSERT_TRUE(moved);
    EXPECT_EQ(pixel(*moved, 10, 10), Colour::of(kGrey));

    // The count is read right after stop(), so any frame delivered later fails the test; the
    // repaint would give a running session something to send.
    session->stop();
    const int delivered = frames.count();
    game.set_colour(kRed);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(frames.count(), delivered);
}

TEST_F(X11CaptureTest, WindowCaptureWithoutTitleIsTheScreen) {
    // The window sits at the screen's origin, so (100, 100) is the same point in the window and in
    // the full-screen frame.
    ColourWindow game("kestrow test: screen", Rect{0, 0, 200, 200}, kGreen);
    std::string error;
    Frames frames;
    auto session = capture.start_window_capture("", 1, frames.callback(), error);
    ASSERT_TRUE(session) << error;
    const auto frame = frames.wait_for(100, 100, Colour::of(kGreen));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 1920);
    EXPECT_EQ(frame->height, 1080);
}

// Once a receiver asks for frames, redraws nobody asks for are not read, and the frame a
// refresh brings shows the last redraw before it: for a window (its damage marks it out
// of date) and for the whole screen (read at each refresh).
TEST_F(X11CaptureTest, AskedForFramesTheCaptureReadsOnlyOnRefreshAndShowsTheLastRedraw) {
    struct Case {
        const char* what;
        std::string title;
        Rect rect;
        Point probe;  // in the frame
    };
    const Case cases[] = {
        {"window", "kestrow test: on demand", Rect{150, 150, 790, 630}, Point{320, 240}},
        {"screen", "", Rect{0, 0, 300, 300}, Point{150, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ColourWindow game(c.title.empty() ? "kestrow test: on the screen" : c.title, c.rect, kRed);
        ASSERT_TRUE(game.ok());
        std::string error;
        Frames frames;
        auto session = capture.start_window_capture(c.title, 1, frames.callback(), error);
        ASSERT_TRUE(session) << error;
        ASSERT_TRUE(frames.wait_for(c.probe.x, c.probe.y, Colour::of(kRed)));
        session->refresh();
        for (const uint32_t colour : {kGreen, kBlue, kGrey}) {
            game.set_colour(colour);
            session->refresh();
            EXPECT_TRUE(frames.wait_for(c.probe.x, c.probe.y, Colour::of(colour))) << std::hex << colour;
        }

        const int read = frames.count();
        for (const uint32_t colour : {kGreen, kBlue, kRed})
            game.set_colour(colour);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(frames.count(), read);
        session->refresh();
        EXPECT_TRUE(frames.wait_for(c.probe.x, c.probe.y, Colour::of(kRed)));
        if (!c.title.empty()) {
            // One read for the three redraws, and none when nothing was drawn since.
            EXPECT_EQ(frames.count(), read + 1);
            session->refresh();
            session->refresh();
            EXPECT_EQ(frames.count(), read + 1);
        }
        session->stop();
        session->refresh();  // returns at once once stopped
    }
}

TEST_F(X11CaptureTest, WindowCaptureOfAMissingTitleFailsWithTheReason) {
    std::string error;
    Frames frames;
    EXPECT_FALSE(capture.start_window_capture("kestrow test: nobody", 1, frames.callback(), error));
    EXPECT_EQ(error, "no window titled \"kestrow test: nobody\"");
}

// Checks the visual of the root window, which decides how the server lays out its pixels.
// bgrx_problem reports a mismatch, so a result that reads as false is the good case.
TEST_F(X11CaptureTest, TheScreenLayoutIsBgrx) {
    int screen = 0;
    Connection c = connect_display(&screen);
    ASSERT_TRUE(c);
    const auto visual = window_visual(c.get(), root_of(c.get(), screen));
    ASSERT_TRUE(visual);
    EXPECT_FALSE(bgrx_problem(c.get(), visual->visual, visual->depth));
}

}  // namespace
}  // namespace kestrow::platform::x11
