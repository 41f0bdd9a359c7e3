// The target binding's rules: which target a selection binds (an adb device, else the
// window resolve_hwnd gives, else nothing), and both facades bound from one binding to
// the same target.
#include <gtest/gtest.h>

#include "core/input/adb_input_backend.h"
#include "core/input/input_simulator.h"
#include "core/screencap/adb_screencap_backend.h"
#include "core/screencap/screen_capturer.h"
#include "core/window/target_binding.h"
#include "core/window/target_selection.h"
#include "tests/support/fake_platform.h"
#include "tests/support/log_capture.h"

namespace kestrow {
namespace {

using test::FakeWindow;
using test::LogCapture;
using test::ScopedFakePlatform;
using Kind = TargetBinding::Kind;

constexpr const char* kBoundTitle = "卡厄思梦境";
constexpr WindowHandle kBoundGame = 0x5001;
constexpr WindowHandle kBoundOther = 0x5002;
constexpr WindowHandle kBoundReopened = 0x5003;
const WindowTarget kBoundDevice{0, "127.0.0.1:5555", "adb", "ADB设备", "127.0.0.1:5555"};

WindowTarget bound_game_target(WindowHandle hwnd) {
    return WindowTarget{hwnd, kBoundTitle, "game", "游戏窗口", ""};
}

class TargetBindingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        set_providers({std::make_shared<GameWindowProvider>()});
        select_window(std::nullopt);
    }
    void TearDown() override {
        select_window(std::nullopt);
        set_providers({});
    }
    void add(WindowHandle hwnd) {
        fake->add_window(
            FakeWindow{hwnd, kBoundTitle, true, Rect{0, 0, 100, 100}, Point{0, 0}, Size{100, 100}});
    }
    ScopedFakePlatform fake;
};

TEST_F(TargetBindingTest, TheSelectionBindsItsDeviceElseTheResolvedWindowElseNothing) {
    struct Case {
        const char* name;
        std::vector<WindowHandle> windows;
        std::optional<WindowTarget> selected;
        Kind kind;
        WindowHandle hwnd;
        std::string serial;
    };
    const std::vector<Case> cases = {
        {"a selected device wins over an open game window",
         {kBoundGame},
         kBoundDevice,
         Kind::DEVICE,
         0,
         kBoundDevice.title},
        {"a live selected window",
         {kBoundGame, kBoundOther},
         bound_game_target(kBoundOther),
         Kind::WINDOW,
         kBoundOther,
         ""},
        {"nothing selected adopts the first game window",
         {kBoundGame, kBoundOther},
         std::nullopt,
         Kind::WINDOW,
         kBoundGame,
         ""},
        {"a closed window is found again by its title",
         {kBoundReopened},
         bound_game_target(kBoundGame),
         Kind::WINDOW,
         kBoundReopened,
         ""},
        {"nothing selected and nothing found", {}, std::nullopt, Kind::NONE, 0, ""},
        {"an adb record without a serial is no device",
         {},
         WindowTarget{0, "x", "adb", "ADB设备", ""},
         Kind::NONE,
         0,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const WindowHandle hwnd : {kBoundGame, kBoundOther, kBoundReopened})
            fake->remove_window(hwnd);
        for (const WindowHandle hwnd : c.windows)
            add(hwnd);
        select_window(c.selected);
        const TargetBinding target = TargetBinding::of_selection();
        EXPECT_EQ(target.kind(), c.kind);
        EXPECT_EQ(target.hwnd(), c.hwnd);
        EXPECT_EQ(target.serial(), c.serial);
    }
}

TEST_F(TargetBindingTest, TheWindowIsLookedUpOnlyWhenNoDeviceIsSelected) {
    int window_lookups = 0;
    auto find_window = [&] {
        ++window_lookups;
        return kBoundGame;
    };
    const TargetBinding device =
        TargetBinding::of_selection([] { return std::optional<std::string>("emulator-5554"); }, find_window);
    EXPECT_TRUE(device.is_device());
    EXPECT_EQ(window_lookups, 0);
    const TargetBinding window =
        TargetBinding::of_selection([] { return std::optional<std::string>(); }, find_window);
    EXPECT_TRUE(window.is_window());
    EXPECT_EQ(window.hwnd(), kBoundGame);
    EXPECT_EQ(window_lookups, 1);
}

// Capture and input made from one binding act on its target, whatever the selection
// says meanwhile.
TEST_F(TargetBindingTest, BothFacadesAreBoundToTheBindingsTarget) {
    add(kBoundGame);
    add(kBoundOther);
    select_window(bound_game_target(kBoundOther));
    const TargetBinding window = TargetBinding::window(kBoundGame);
    fake->print_available = true;
    ScreenCapturer capturer("printwindow");
    capturer.bind(window);
    InputSimulator input("postmessage", window);
    EXPECT_EQ(capturer.window(), kBoundGame);
    EXPECT_EQ(input.backend().hwnd(), kBoundGame);

    const TargetBinding device = TargetBinding::device("emulator-5554");
    ScreenCapturer device_capturer("adb");
    device_capturer.bind(device);
    InputSimulator device_input("adb", device);
    EXPECT_EQ(dynamic_cast<screencap::AdbScreencapBackend&>(device_capturer.backend()).serial(),
              "emulator-5554");
    EXPECT_EQ(dynamic_cast<input::AdbInputBackend&>(device_input.backend()).serial(), "emulator-5554");
    EXPECT_EQ(device_capturer.window(), 0u);

    LogCapture log;
    const TargetBinding nothing;
    ScreenCapturer unbound_capturer("printwindow");
    unbound_capturer.bind(nothing);
    InputSimulator unbound_input("postmessage", nothing);
    EXPECT_EQ(unbound_capturer.window(), 0u);
    EXPECT_EQ(unbound_input.backend().hwnd(), 0u);
    EXPECT_TRUE(log.contains("WARNING 未选择目标窗口，postmessage 后端将无法点击"));
}

}  // namespace
}  // namespace kestrow
