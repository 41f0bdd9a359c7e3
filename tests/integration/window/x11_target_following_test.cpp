// The run's bindings (capture and input, as the worker makes them) against the simulated
// game's windows on a real X server: with two windows of one title, the chosen one is
// both captured and clicked; a window closed and opened again is captured and clicked
// through its new handle. Skipped without DISPLAY.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <opencv2/imgproc.hpp>

#include "core/screencap/screen_capturer.h"
#include "core/screencap/window_capture_backends.h"
#include "core/window/target_selection.h"
#include "core/window/window_utils.h"
#include "tests/integration/window/game_window_fixture.h"
#include "tests/support/gamesim_process.h"
#include "tests/support/log_capture.h"

namespace kestrow {
namespace {

using test::GameSim;
using test::LogCapture;

bool is_blank(const cv::Mat& frame) {
    return cv::countNonZero(frame.reshape(1)) == 0;
}

// The client area of the window as printed by its handle, the reference picture of what
// that window shows.
cv::Mat printed_client(WindowHandle hwnd) {
    const auto picture = screencap::print_window_frame(hwnd);
    if (!picture) return {};
    return ScreenCapturer::crop_client(*picture, platform::current()->windows().client_size(hwnd));
}

// How far apart two pictures are, as the mean absolute difference per channel; `b` is
// stretched to the size of `a` first (the desktop path stretches the window).
double distance(const cv::Mat& a, const cv::Mat& b) {
    if (a.empty() || b.empty()) return 255.0;
    cv::Mat same_size = b;
    if (b.size() != a.size()) cv::resize(b, same_size, a.size(), 0, 0, cv::INTER_LINEAR);
    cv::Mat difference;
    cv::absdiff(a, same_size, difference);
    const cv::Scalar mean = cv::mean(difference);
    return (mean[0] + mean[1] + mean[2]) / 3.0;
}

int taps(const GameSim& sim) {
    int count = 0;
    for (const auto& e : sim.events())
        if (e.value("event", "") == "tap") ++count;
    return count;
}

// Polls `done` every 50 ms for at most `ms`.
template <typename Done>
bool wait_until(int ms, Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QThread::msleep(50);
    }
    return true;
}

class X11TargetFollowingTest : public test::GameWindowFixture {
  protected:
    // A simulator window showing `scene`, and its handle.
    std::pair<std::unique_ptr<GameSim>, WindowHandle> open_window(const char* scene) {
        const auto before = test::game_windows_now();
        auto sim = std::make_unique<GameSim>(QStringList{"--window", "--window-size", "1280x720", "--start",
                                                         scene, "--advance-seconds", "600"},
                                             false);
        const WindowHandle hwnd = sim->running() ? test::wait_for_new_game_window(before) : 0;
        // Painted some time after it is mapped.
        if (hwnd)
            wait_until(10000,
                       [&] { return !printed_client(hwnd).empty() && !is_blank(printed_client(hwnd)); });
        return {std::move(sim), hwnd};
    }
    void bind(const std::string& capture) { bind_selected(capture); }
    void click(int gx, int gy) { controller->click({gx, gy}); }
};

TEST_F(X11TargetFollowingTest, OfTwoWindowsWithOneTitleTheChosenOneIsCapturedAndClicked) {
    auto [menu, menu_hwnd] = open_window("main_menu");
    auto [rest, rest_hwnd] = open_window("rest");
    ASSERT_NE(menu_hwnd, 0u) << menu->output();
    ASSERT_NE(rest_hwnd, 0u) << rest->output();
    ASSERT_EQ(get_window_title(menu_hwnd), get_window_title(rest_hwnd));
    ASSERT_GT(distance(printed_client(menu_hwnd), printed_client(rest_hwnd)), 10.0)
        << "the two scenes look alike";

    // The window that a look-up by title would not find is the hard choice.
    const WindowHandle first = find_window_by_title(get_window_title(menu_hwnd));
    const WindowHandle chosen = first == menu_hwnd ? rest_hwnd : menu_hwnd;
    const WindowHandle other = chosen == menu_hwnd ? rest_hwnd : menu_hwnd;
    GameSim& chosen_sim = chosen == menu_hwnd ? *menu : *rest;
    GameSim& other_sim = chosen == menu_hwnd ? *rest : *menu;

    for (const char* capture : {"framepool", "printwindow"}) {
        select_window(WindowTarget{chosen, get_window_title(chosen), "game", "游戏窗口", ""});
        bind(capture);
        cv::Mat frame;
        // The continuous capture delivers its first picture a moment after it starts.
        wait_until(5000, [&] {
            frame = controller->screencap();
            return !is_blank(frame);
        });
        // A click of the previous round may have moved the chosen window on: compared with
        // what each window shows now.
        EXPECT_LT(distance(frame, printed_client(chosen)), 5.0) << capture;
        EXPECT_GT(distance(frame, printed_client(other)), 10.0) << capture;

        const int chosen_before = taps(chosen_sim);
        const int other_before = taps(other_sim);
        click(640, 360);
        EXPECT_TRUE(wait_until(5000, [&] { return taps(chosen_sim) > chosen_before; })) << capture;
        EXPECT_EQ(taps(other_sim), other_before) << capture;
    }
}

TEST_F(X11TargetFollowingTest, ReopenedWindowIsCapturedAndClickedThroughItsNewHandle) {
    for (const char* capture : {"framepool", "printwindow", "dxgi"}) {
        auto [old_sim, old_hwnd] = open_window("main_menu");
        ASSERT_NE(old_hwnd, 0u) << old_sim->output();
        select_window(WindowTarget{old_hwnd, get_window_title(old_hwnd), "game", "游戏窗口", ""});
        bind(capture);
        ASSERT_TRUE(wait_until(5000, [&] { return !is_blank(controller->screencap()); })) << capture;

        old_sim->kill();
        ASSERT_TRUE(wait_until(5000, [&] { return !platform::current()->windows().is_window(old_hwnd); }));
        LogCapture log;
        // Gone: blank frames, and a click goes nowhere.
        EXPECT_TRUE(is_blank(controller->screencap())) << capture;
        click(640, 360);

        auto [new_sim, new_hwnd] = open_window("rest");
        ASSERT_NE(new_hwnd, 0u) << new_sim->output();
        QElapsedTimer reopened;
        reopened.start();
        const cv::Mat new_picture = printed_client(new_hwnd);
        cv::Mat frame;
        // The look-up runs at most once a second; bounded well beyond that.
        ASSERT_TRUE(wait_until(20000, [&] {
            frame = controller->screencap();
            return !is_blank(frame) && distance(frame, new_picture) < 5.0;
        })) << capture;
        std::printf("[ measure ] %s: window reopened -> first capture of the new window: %lld ms\n", capture,
                    static_cast<long long>(reopened.elapsed()));
        EXPECT_TRUE(
            log.contains("重新锁定游戏窗口: 句柄=" + std::to_string(new_hwnd) + " 捕获方式=" + capture))
            << capture << "\n"
            << fmt::format("{}", fmt::join(log.messages(), "\n"));
        EXPECT_EQ(log.count("游戏窗口已关闭: 句柄="), 1u) << capture;

        click(640, 360);
        EXPECT_TRUE(wait_until(5000, [&] { return taps(*new_sim) > 0; })) << capture;
        controller.reset();
    }
}

}  // namespace
}  // namespace kestrow
