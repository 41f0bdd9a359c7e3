#include <gtest/gtest.h>

#include "core/input/adb_input_backend.h"
#include "core/input/input_simulator.h"
#include "core/input/input_utils.h"
#include "core/input/window_input_backends.h"
#include "core/window/target_selection.h"
#include "tests/support/fake_platform.h"
#include "tests/support/log_capture.h"

namespace kestrow {
namespace {

using namespace std::chrono_literals;
using platform::MouseInput;
using test::FakeWindow;
using test::LogCapture;
using test::PostedMessage;
using test::ScopedFakePlatform;

constexpr WindowHandle kGameWindow = 0x2001;
constexpr WindowHandle kChild = 0x2002;

// Discovery without adb: only the game windows of the fake OS layer.
class InputFacadeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        set_providers({std::make_shared<GameWindowProvider>()});
        select_window(std::nullopt);
    }
    void TearDown() override {
        select_window(std::nullopt);
        set_providers({});
    }
    ScopedFakePlatform fake;
};

TEST(MakeLparamTest, PacksLowAndHighWords) {
    EXPECT_EQ(input::make_lparam(100, 200), 200 * 65536 + 100);
    EXPECT_EQ(input::make_lparam(-1, 5), 5 * 65536 + 65535);
    EXPECT_EQ(input::make_lparam(0, 0), 0);
    EXPECT_EQ(input::make_lparam(65536 + 7, 3), 3 * 65536 + 7);
    EXPECT_EQ(input::make_lparam(0, -2), static_cast<std::intptr_t>(0xFFFEu) << 16);
}

TEST(InputMethodTest, NormalisesNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {{"PostMessage", "postmessage"},
                                                                    {" postmessage ", "postmessage"},
                                                                    {"", "postmessage"},
                                                                    {"SendInput", "sendinput"},
                                                                    {"ADB", "adb"},
                                                                    {" Foo ", "foo"}};
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(input::normalize(given), expected) << given;
    EXPECT_EQ(input::normalize(std::optional<std::string>()), "postmessage");
    EXPECT_EQ(input::AVAILABLE_METHODS[2].second, "PostMessage (后台推荐)");
}

TEST_F(InputFacadeTest, FactoryFallsBackToPostMessageOnlyWithAWarningForUnknownText) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"PostMessage", "postmessage"}, {" postmessage ", "postmessage"}, {"", "postmessage"},
        {"sendinput", "sendinput"},     {"sendmessage", "sendmessage"},   {"adb", "adb"}};
    for (const auto& [method, backend] : cases) {
        LogCapture log;
        EXPECT_EQ(input::create_backend(method)->name(), backend);
        EXPECT_EQ(log.count("未知输入方式"), 0u) << method;
    }
    LogCapture log;
    InputSimulator simulator(" Telepathy ");
    EXPECT_EQ(simulator.method(), "telepathy");
    EXPECT_EQ(simulator.backend().name(), "postmessage");
    EXPECT_TRUE(log.contains("WARNING 未知输入方式 'telepathy'，回退到 postmessage"));
    EXPECT_TRUE(log.contains("INFO 输入模拟方式: telepathy (后端: postmessage)"));
}

TEST_F(InputFacadeTest, WindowBackendBindsTheResolvedWindow) {
    fake->add_window(FakeWindow{kGameWindow, "Chaos Zero Nightmare", true, Rect{0, 0, 800, 600}, Point{8, 31},
                                Size{784, 561}});
    LogCapture log;
    InputSimulator simulator("postmessage");
    EXPECT_EQ(simulator.backend().hwnd(), kGameWindow);
    EXPECT_TRUE(log.contains("INFO 已绑定目标窗口 HWND=" + std::to_string(kGameWindow)));
}

TEST_F(InputFacadeTest, WindowBackendWithoutAWindowWarnsAndDropsClicks) {
    LogCapture log;
    InputSimulator simulator("sendmessage");
    EXPECT_TRUE(log.contains("WARNING 未选择目标窗口，sendmessage 后端将无法点击"));
    simulator.click_at(10, 10);
    EXPECT_TRUE(log.contains("WARNING SendMessage 后端未绑定窗口句柄，点击被忽略"));
    EXPECT_TRUE(fake->messages.empty());
    EXPECT_TRUE(fake->cursor_moves.empty());
}

TEST_F(InputFacadeTest, AdbBackendBindsTheSelectedDeviceWithoutLookingForAWindow) {
    fake->add_window(FakeWindow{kGameWindow, "Chaos Zero Nightmare", true, Rect{0, 0, 800, 600}, Point{8, 31},
                                Size{784, 561}});
    select_window(WindowTarget{0, "127.0.0.1:5555", "adb", "ADB设备", "127.0.0.1:5555"});
    LogCapture log;
    InputSimulator simulator("adb");
    auto& backend = dynamic_cast<input::AdbInputBackend&>(simulator.backend());
    EXPECT_EQ(backend.serial(), "127.0.0.1:5555");
    EXPECT_EQ(backend.hwnd(), 0u);
    EXPECT_TRUE(log.contains("INFO ADB 输入已绑定设备: 127.0.0.1:5555"));
    EXPECT_EQ(get_selected()->provider_key, "adb");  // no re-location happened
}

TEST_F(InputFacadeTest, AdbBackendWithAWindowSelectedWarnsAndDropsClicks) {
    fake->add_window(FakeWindow{kGameWindow, "Chaos Zero Nightmare", true, Rect{0, 0, 800, 600}, Point{8, 31},
                                Size{784, 561}});
    select_window(WindowTarget{kGameWindow, "Chaos Zero Nightmare", "game", "游戏窗口", ""});
    LogCapture log;
    InputSimulator simulator("adb");
    EXPECT_TRUE(log.contains("WARNING 未选择 ADB 设备，adb 后端将无法点击"));
    simulator.click_at(5, 5);
    EXPECT_TRUE(log.contains("WARNING ADB 输入后端未绑定设备，点击被忽略"));
}

TEST_F(InputFacadeTest, KeepMouseReachesTheBackend) {
    InputSimulator simulator("sendinput");
    EXPECT_FALSE(simulator.keep_mouse());
    simulator.set_keep_mouse(true);
    EXPECT_TRUE(simulator.backend().keep_mouse);
    simulator.set_keep_mouse(false);
    EXPECT_FALSE(simulator.backend().keep_mouse);
}

TEST_F(InputFacadeTest, TargetHwndIsBoundEvenForSendInput) {
    InputSimulator simulator("sendinput", 0x77);
    EXPECT_EQ(simulator.backend().hwnd(), 0x77u);
}

std::vector<std::chrono::milliseconds> g_waits;
input::Sleeper recording_sleeper() {
    g_waits.clear();
    return [](std::chrono::milliseconds wait) { g_waits.push_back(wait); };
}

TEST_F(InputFacadeTest, PostMessageGoesToTheVisibleChildUnderThePoint) {
    fake->add_window(FakeWindow{kGameWindow, "Chaos Zero Nightmare", true, Rect{100, 50, 1396, 809},
                                Point{108, 81}, Size{1280, 720}});
    FakeWindow child{kChild,         "",         true, Rect{208, 181, 708, 481}, Point{208, 181},
                     Size{500, 300}, kGameWindow};
    fake->add_window(child);
    input::PostMessageBackend backend(true, recording_sleeper());
    backend.set_window(kGameWindow);
    fake->cursor = Point{1, 2};

    backend.click(300, 200);  // inside the child: child point (92, 19)
    const auto lp = input::make_lparam(92, 19);
    const std::vector<PostedMessage> expected = {
        {false, kChild, platform::kWmMouseMove, 0, lp},
        {false, kChild, platform::kWmLButtonDown, platform::kMkLButton, lp},
        {false, kChild, platform::kWmLButtonUp, 0, lp}};
    EXPECT_EQ(fake->messages, expected);
    EXPECT_EQ(g_waits, std::vector<std::chrono::milliseconds>{20ms});
    EXPECT_TRUE(fake->cursor_moves.empty());

    // Disabled, invisible or transparent children are looked through.
    for (int variant = 0; variant < 3; ++variant) {
        fake->messages.clear();
        auto* c = fake->window(kChild);
        *c = child;
        if (variant == 0) c->enabled = false;
        if (variant == 1) c->visible = false;
        if (variant == 2) c->transparent = true;
        backend.click(300, 200);
        ASSERT_EQ(fake->messages.size(), 3u);
        EXPECT_EQ(fake->messages[0].hwnd, kGameWindow) << variant;
        EXPECT_EQ(fake->messages[0].lparam, input::make_lparam(192, 119)) << variant;
    }
}

TEST_F(InputFacadeTest, SendMessageMovesTheCursorAndPutsItBackUnlessKeepMouse) {
    fake->add_window(FakeWindow{kGameWindow, "Chaos Zero Nightmare", true, Rect{100, 50, 1396, 809},
                                Point{108, 81}, Size{1280, 720}});
    input::SendMessageBackend backend(recording_sleeper());
    backend.set_window(kGameWindow);
    fake->cursor = Point{5, 6};
    backend.click(748, 441);
    const auto lp = input::make_lparam(640, 360);
    const std::vector<PostedMessage> expected = {
        {true, kGameWindow, platform::kWmLButtonDown, platform::kMkLButton, lp},
        {true, kGameWindow, platform::kWmLButtonUp, 0, lp}};
    EXPECT_EQ(fake->messages, expected);
    EXPECT_EQ(fake->cursor_moves, (std::vector<Point>{{748, 441}, {5, 6}}));
    EXPECT_EQ(g_waits, (std::vector<std::chrono::milliseconds>{10ms, 20ms}));

    fake->cursor_moves.clear();
    backend.keep_mouse = true;
    backend.click(748, 441);
    EXPECT_EQ(fake->cursor_moves, (std::vector<Point>{{748, 441}}));
    EXPECT_EQ(fake->cursor, (Point{748, 441}));
}

TEST_F(InputFacadeTest, SendInputScalesToTheVirtualDesktop) {
    struct Case {
        int vx, vy, vw, vh, cx, cy;
        Point at;
        int dx, dy;
        std::uint32_t flags;
    };
    const std::uint32_t virt = 0x0001 | 0x8000 | 0x4000;
    const std::vector<Case> cases = {
        {0, 0, 1920, 1080, 1920, 1080, {0, 0}, 0, 0, virt},
        {0, 0, 1920, 1080, 1920, 1080, {960, 540}, 32785, 32798, virt},
        {0, 0, 1920, 1080, 1920, 1080, {1919, 1079}, 65535, 65535, virt},
        {-2560, 0, 4480, 1440, 1920, 1080, {100, 500}, 38920, 22771, virt},
        {0, 0, 1, 0, 1920, 1080, {960, 540}, 32785, 32798, 0x0001 | 0x8000},
        {0, 0, 1920, 1080, 1920, 1080, {-10, -20}, -342, -1215, virt},
    };
    for (const auto& c : cases) {
        fake->metrics = {{platform::kSmXVirtualScreen, c.vx},  {platform::kSmYVirtualScreen, c.vy},
                         {platform::kSmCxVirtualScreen, c.vw}, {platform::kSmCyVirtualScreen, c.vh},
                         {platform::kSmCxScreen, c.cx},        {platform::kSmCyScreen, c.cy}};
        fake->inputs.clear();
        input::SendInputBackend backend(recording_sleeper());
        backend.move_abs(c.at.x, c.at.y);
        ASSERT_EQ(fake->inputs.size(), 1u);
        EXPECT_EQ(fake->inputs[0], (MouseInput{c.dx, c.dy, 0, c.flags, 0, 0})) << c.at.x << "," << c.at.y;
    }
}

TEST_F(InputFacadeTest, SendInputClickPressesReleasesAndRestoresTheCursor) {
    fake->metrics = {{platform::kSmCxVirtualScreen, 1920}, {platform::kSmCyVirtualScreen, 1080}};
    fake->cursor = Point{7, 8};
    input::SendInputBackend backend(recording_sleeper());
    backend.click(960, 540);
    ASSERT_EQ(fake->inputs.size(), 3u);
    EXPECT_EQ(fake->inputs[1], (MouseInput{0, 0, 0, platform::kMouseEventLeftDown, 0, 0}));
    EXPECT_EQ(fake->inputs[2], (MouseInput{0, 0, 0, platform::kMouseEventLeftUp, 0, 0}));
    EXPECT_EQ(fake->cursor_moves, (std::vector<Point>{{7, 8}}));
    EXPECT_EQ(g_waits, (std::vector<std::chrono::milliseconds>{30ms, 20ms}));
}

}  // namespace
}  // namespace kestrow
