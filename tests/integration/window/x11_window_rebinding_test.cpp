// Clicks only to the game, on a real X server: the closed game's window id handed to
// another program's window, and a second game window open beside the bound one. The
// run's capture and clicks (bound as the worker binds them) never go to either; a game
// window opened after the loss is bound. Skipped without DISPLAY.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>
#include <memory>

#include "core/window/target_selection.h"
#include "core/window/window_utils.h"
#include "tests/integration/window/game_window_fixture.h"
#include "tests/integration/x11/x11_test_support.h"
#include "tests/support/log_capture.h"

namespace kestrow {
namespace {

using test::LogCapture;
using test::x11::ColourWindow;

constexpr const char* kGameTitle = "Chaos Zero Nightmare";
const Rect kPlace{200, 150, 840, 510};

class X11WindowRebindingTest : public test::GameWindowFixture {
  protected:
    void bind(WindowHandle hwnd) {
        select_window(WindowTarget{hwnd, get_window_title(hwnd), "game", "游戏窗口", ""});
        bind_selected("printwindow");
    }
    // The worker's turns for `ms`: a capture, then a click in the middle of the frame.
    void turns(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            controller->screencap();
            controller->click({320, 180});
            QThread::msleep(100);
        }
    }
};

TEST_F(X11WindowRebindingTest, TheClosedGamesIdGivenToAnotherProgramIsNeverClicked) {
    auto game = std::make_unique<ColourWindow>(kGameTitle, kPlace, 0x336699);
    ASSERT_TRUE(game->ok());
    const WindowHandle id = game->handle();
    bind(id);
    turns(300);
    ASSERT_FALSE(game->buttons().empty()) << "the game itself is clicked";

    LogCapture log;
    game.reset();  // the game's client goes; the next client is given its ids
    ColourWindow editor("editor", kPlace, 0x999999);
    ASSERT_TRUE(editor.ok());
    RecordProperty("id_reused", editor.handle() == id ? "yes" : "no");
    turns(3000);
    EXPECT_TRUE(editor.buttons().empty()) << "another program's window was clicked";
    EXPECT_TRUE(controller->target_lost());
    EXPECT_EQ(log.count("WARNING 游戏窗口已关闭"), 1u);
    EXPECT_EQ(log.count("重新锁定"), 0u);
}

TEST_F(X11WindowRebindingTest, TheOtherGameWindowIsNeverTakenOverAndANewOneIs) {
    auto bound = std::make_unique<ColourWindow>(kGameTitle, kPlace, 0x336699);
    ColourWindow other(kGameTitle, Rect{900, 150, 1540, 510}, 0x669933);
    ASSERT_TRUE(bound->ok() && other.ok());
    bind(bound->handle());
    turns(300);
    ASSERT_TRUE(other.buttons().empty());

    LogCapture log;
    bound.reset();
    turns(3000);
    EXPECT_TRUE(other.buttons().empty()) << "the other game window was taken over";
    EXPECT_EQ(log.count("重新锁定"), 0u);

    ColourWindow reopened(kGameTitle, kPlace, 0x993366);
    ASSERT_TRUE(reopened.ok());
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000 && reopened.buttons().empty())
        turns(200);
    EXPECT_FALSE(reopened.buttons().empty()) << "the game's new window was not bound";
    EXPECT_TRUE(log.contains("重新锁定游戏窗口: 句柄=" + std::to_string(reopened.handle())));
    EXPECT_TRUE(other.buttons().empty());
}

}  // namespace
}  // namespace kestrow
