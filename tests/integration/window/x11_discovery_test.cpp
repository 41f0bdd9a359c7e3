#include <gtest/gtest.h>

#include <QThread>

#include <cstdlib>

#include "core/platform/platform.h"
#include "core/window/target_selection.h"
#include "core/window/window_utils.h"
#include "tests/support/gamesim_process.h"

namespace kestrow {
namespace {

using test::GameSim;

// The simulator's window on the real X server: found by title, with sane geometry.
TEST(X11DiscoveryTest, FindsTheGameWindowByTitle) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    const auto before = test::game_windows_now();
    GameSim sim({"--window", "--window-size", "1280x720"}, false);
    ASSERT_TRUE(sim.running()) << sim.output();
    const WindowHandle hwnd = test::wait_for_new_game_window(before);
    ASSERT_NE(hwnd, 0u);
    std::optional<WindowTarget> found;
    for (const auto& target : GameWindowProvider().discover()) {
        if (target.hwnd == hwnd) found = target;
    }
    ASSERT_TRUE(found);
    const WindowTarget& game = *found;
    EXPECT_NE(game.title.find("Chaos Zero Nightmare"), std::string::npos);
    EXPECT_EQ(game.provider_key, "game");
    EXPECT_TRUE(is_window(game.hwnd));
    EXPECT_EQ(get_window_title(game.hwnd), game.title);
    EXPECT_EQ(find_window_by_title(game.title), game.hwnd);
    // The class part of WM_CLASS, which the toolkit sets from the program's name.
    EXPECT_EQ(get_window_class(game.hwnd), "kestrow-gamesim");
    EXPECT_EQ(get_window_class(0), "");

    auto& windows = platform::current()->windows();
    const auto client = windows.client_size(game.hwnd);
    ASSERT_TRUE(client);
    EXPECT_EQ(*client, (Size{1280, 720}));
    const auto rect = windows.window_rect(game.hwnd);
    const auto origin = windows.client_to_screen(game.hwnd, Point{0, 0});
    ASSERT_TRUE(rect && origin);
    EXPECT_GE(origin->x, rect->left);
    EXPECT_GE(origin->y, rect->top);
    EXPECT_LE(origin->x + client->width, rect->right);
    EXPECT_LE(origin->y + client->height, rect->bottom);
    const auto back = windows.screen_to_client(game.hwnd, Point{origin->x + 5, origin->y + 7});
    EXPECT_EQ(back, (Point{5, 7}));
    // A point inside the client area lies in the window or one of its children.
    EXPECT_NE(windows.child_window_from_point(game.hwnd, Point{10, 10}, 7), 0u);
    EXPECT_EQ(windows.child_window_from_point(game.hwnd, Point{-1, 10}, 7), 0u);

    sim.kill();
    for (int i = 0; i < 100 && is_window(game.hwnd); ++i)
        QThread::msleep(50);
    EXPECT_FALSE(is_window(game.hwnd));
    EXPECT_EQ(get_window_title(game.hwnd), "");
}

}  // namespace
}  // namespace kestrow
