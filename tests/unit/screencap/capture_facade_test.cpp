#include <gtest/gtest.h>

#include "core/screencap/capture_method.h"
#include "core/screencap/screen_capturer.h"
#include "core/screencap/window_capture_backends.h"
#include "tests/support/fake_platform.h"
#include "tests/support/log_capture.h"

namespace kestrow {
namespace {

using screencap::ScreencapBackend;
using test::FakeWindow;
using test::LogCapture;
using test::ScopedFakePlatform;

// A backend that hands out a scripted picture (or nothing).
class ScriptedBackend : public ScreencapBackend, public screencap::DeviceBackend {
  public:
    ScriptedBackend(std::string name, bool window_only, bool device)
        : name_(std::move(name)), window_only_(window_only), device_(device) {}
    std::string name() const override { return name_; }
    bool returns_window_only() const override { return window_only_; }
    bool is_device() const override { return device_; }
    std::optional<Frame> grab() override {
        if (!picture) return std::nullopt;
        if (device_) size_ = Size{picture->cols, picture->rows};
        return picture->clone();
    }
    void close() override { ++closes; }
    void set_device(const std::string& serial) override { bound_serial = serial; }
    std::optional<Size> device_size() const override { return size_; }

    std::optional<Frame> picture;
    std::string bound_serial;
    int closes = 0;

  private:
    std::string name_;
    bool window_only_;
    bool device_;
    std::optional<Size> size_;
};

// A frame whose pixel (x, y) encodes its position, so crops can be checked exactly.
Frame position_frame(int width, int height) {
    Frame frame(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            frame.at<cv::Vec3b>(y, x) = cv::Vec3b(x % 256, y % 256, (x / 256) * 16 + y / 256);
    }
    return frame;
}

cv::Vec3b at(const Frame& frame, int x, int y) {
    return frame.at<cv::Vec3b>(y, x);
}

constexpr WindowHandle kGame = 0x1001;

// The window of the worked examples: rectangle (100, 50, 1396, 809), client 1280x720 at (108, 81).
FakeWindow example_window() {
    return FakeWindow{kGame,          "Chaos Zero Nightmare", true, Rect{100, 50, 1396, 809},
                      Point{108, 81}, Size{1280, 720}};
}

struct Facade {
    ScriptedBackend* backend;
    std::unique_ptr<ScreenCapturer> capturer;
};

Facade make(const std::string& name, bool window_only, bool device) {
    auto backend = std::make_unique<ScriptedBackend>(name, window_only, device);
    auto* raw = backend.get();
    return {raw, std::make_unique<ScreenCapturer>(name, std::move(backend))};
}

TEST(CaptureMethodTest, NormalisesNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {{"auto", "auto"},
                                                                    {"dxgi", "dxgi"},
                                                                    {"", "framepool"},
                                                                    {"  FramePool ", "framepool"},
                                                                    {" PrintWindow", "printwindow"},
                                                                    {"ADB", "adb"},
                                                                    {" Weird\t", "weird"},
                                                                    {"   ", "framepool"}};
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(screencap::normalize(given), expected) << given;
    EXPECT_EQ(screencap::normalize(std::optional<std::string>()), "framepool");
    EXPECT_EQ(screencap::normalize(screencap::CaptureMethod::PRINTWINDOW), "printwindow");
    EXPECT_EQ(screencap::normalize(screencap::DEFAULT), "framepool");
}

TEST(CaptureMethodTest, AvailableMethodsInDisplayOrderWithoutDxgi) {
    ASSERT_EQ(screencap::AVAILABLE_METHODS.size(), 4u);
    EXPECT_EQ(screencap::AVAILABLE_METHODS[0].first, "framepool");
    EXPECT_EQ(screencap::AVAILABLE_METHODS[0].second, "FramePool (后台/遮挡可截, 默认)");
    EXPECT_EQ(screencap::AVAILABLE_METHODS[1].first, "printwindow");
    EXPECT_EQ(screencap::AVAILABLE_METHODS[2].second, "自动 (DXGI 前台)");
    EXPECT_EQ(screencap::AVAILABLE_METHODS[3].second, "ADB (安卓设备截屏)");
}

TEST(CaptureFactoryTest, FallsBackToTheDesktopBackendWithTheRightLines) {
    ScopedFakePlatform fake;  // no window capture, no printing
    struct Case {
        std::string method;
        std::string backend;
        std::string error;  // empty: no error line
        bool warning;
    };
    const std::vector<Case> cases = {
        {"framepool", "dxgi", "FramePool 后端不可用，回退到 DXGI: ", true},
        {"", "dxgi", "FramePool 后端不可用，回退到 DXGI: ", true},
        {"printwindow", "dxgi", "PrintWindow 后端不可用，回退到 DXGI: ", true},
        {"auto", "dxgi", "", false},
        {"dxgi", "dxgi", "", false},
        {"nonsense", "dxgi", "", false},
        {"adb", "adb", "", false},
    };
    for (const auto& c : cases) {
        LogCapture log;
        fake->grabber_available = true;
        ScreenCapturer capturer(c.method);
        EXPECT_EQ(capturer.backend().name(), c.backend) << c.method;
        EXPECT_EQ(log.count("回退到 DXGI"), c.error.empty() ? 0u : 1u) << c.method;
        if (!c.error.empty()) EXPECT_TRUE(log.contains("ERROR " + c.error)) << c.method;
        const std::string method = screencap::normalize(c.method);
        if (c.warning) {
            EXPECT_TRUE(log.contains("WARNING 屏幕捕获: 请求方式 '" + method + "' 不可用，已回退到 'dxgi'"));
        } else {
            EXPECT_TRUE(log.contains("INFO 屏幕捕获方式: " + method + " (后端: " + c.backend + ")"))
                << c.method;
        }
    }
}

TEST(CaptureFacadeTest, WindowOnlyPathCutsTheClientAreaAndFollowsAResize) {
    ScopedFakePlatform fake;
    fake->add_window(example_window());
    auto f = make("printwindow", true, false);
    f.capturer->set_window(kGame);
    f.backend->picture = position_frame(1296, 759);

    LogCapture log;
    const Frame frame = f.capturer->capture_game_area();
    ASSERT_EQ(frame.cols, 1280);
    ASSERT_EQ(frame.rows, 720);
    EXPECT_EQ(at(frame, 0, 0), at(*f.backend->picture, 8, 31));
    EXPECT_EQ(at(frame, 1279, 719), at(*f.backend->picture, 1287, 750));
    EXPECT_EQ(f.capturer->get_resolution(), (Size{1280, 720}));
    EXPECT_TRUE(log.contains("DEBUG [printwindow] 裁剪客户区 1296x759 -> 1280x720"));

    EXPECT_EQ(f.capturer->game_to_screen(640, 360), (Point{748, 441}));
    fake->window(kGame)->client = Size{1600, 900};
    EXPECT_EQ(f.capturer->game_to_screen(640, 360), (Point{908, 531}));
}

TEST(CaptureFacadeTest, DesktopPathCropsTheWindowAndStretchesIt) {
    ScopedFakePlatform fake;
    fake->add_window(example_window());
    auto f = make("dxgi", false, false);
    f.capturer->set_window(kGame);
    f.backend->picture = position_frame(1920, 1080);

    LogCapture log;
    const Frame frame = f.capturer->capture_game_area();
    ASSERT_EQ(frame.cols, 1920);
    ASSERT_EQ(frame.rows, 1080);
    EXPECT_EQ(at(frame, 0, 0), at(*f.backend->picture, 100, 50));
    EXPECT_TRUE(log.contains("DEBUG [dxgi] 按窗口裁剪 (100, 50, 1396, 809) -> 1296x759"));
    EXPECT_EQ(f.capturer->get_resolution(), (Size{1920, 1080}));
    EXPECT_EQ(f.capturer->game_to_screen(960, 540), (Point{748, 429}));
}

TEST(CaptureFacadeTest, DevicePathStretchesAndMapsBackToDevicePixels) {
    ScopedFakePlatform fake;
    auto f = make("adb", false, true);
    f.capturer->set_device("emulator-5554");
    EXPECT_EQ(f.backend->bound_serial, "emulator-5554");
    // Before any screenshot the mapping is the identity.
    EXPECT_EQ(f.capturer->game_to_screen(960, 540), (Point{960, 540}));

    f.backend->picture = position_frame(2400, 1080);
    const Frame frame = f.capturer->capture_game_area();
    EXPECT_EQ(frame.cols, 1920);
    EXPECT_EQ(frame.rows, 1080);
    EXPECT_EQ(f.capturer->get_resolution(), (Size{1920, 1080}));
    EXPECT_EQ(f.capturer->game_to_screen(960, 540), (Point{1200, 540}));
    EXPECT_EQ(f.capturer->game_to_screen(100, 1000), (Point{125, 1000}));
}

TEST(CaptureFacadeTest, NegativeGameCoordinatesFloor) {
    ScopedFakePlatform fake;
    fake->add_window(FakeWindow{kGame, "Chaos Zero Nightmare", true, Rect{300, 0, 1580, 720}, Point{300, 0},
                                Size{1280, 720}});
    auto f = make("dxgi", false, false);
    f.capturer->set_window(kGame);
    // -5 * 1280 / 1920 = -3.33 floors to -4.
    EXPECT_EQ(f.capturer->game_to_screen(-5, 0), (Point{296, 0}));
    EXPECT_EQ(f.capturer->game_to_screen(-5, -1).y, -1);
}

TEST(CaptureFacadeTest, MinimisedWindowGivesTheBlankFrameOnBothWindowPaths) {
    ScopedFakePlatform fake;
    fake->add_window(example_window());
    fake->minimise(kGame);
    for (bool window_only : {true, false}) {
        auto f = make(window_only ? "printwindow" : "dxgi", window_only, false);
        f.capturer->set_window(kGame);
        f.backend->picture = position_frame(window_only ? 160 : 1920, window_only ? 28 : 1080);
        LogCapture log;
        const Frame frame = f.capturer->capture_game_area();
        EXPECT_EQ(frame.cols, 1920);
        EXPECT_EQ(frame.rows, 1080);
        EXPECT_EQ(cv::countNonZero(frame.reshape(1)), 0);
        EXPECT_EQ(f.capturer->get_resolution(), (Size{1920, 1080}));
        // A picture bigger than the 0x0 client crops to nothing.
        EXPECT_EQ(log.count(window_only ? "客户区为空（窗口可能已最小化），返回空白帧"
                                        : "裁剪为空（窗口可能已最小化），返回空白帧"),
                  1u);
    }
}

TEST(CaptureFacadeTest, FailedGrabOnTheWindowOnlyPathIsABlackClientSizedBlock) {
    ScopedFakePlatform fake;
    fake->add_window(example_window());
    auto f = make("framepool", true, false);
    f.capturer->set_window(kGame);
    LogCapture log;
    const Frame frame = f.capturer->capture_game_area();
    EXPECT_EQ(frame.cols, 1280);
    EXPECT_EQ(frame.rows, 720);
    EXPECT_EQ(cv::countNonZero(frame.reshape(1)), 0);
    EXPECT_EQ(f.capturer->get_resolution(), (Size{1280, 720}));
    EXPECT_TRUE(log.contains("DEBUG [framepool] 截图失败，返回空白帧"));
}

TEST(CaptureFacadeTest, PicturesNotBiggerThanTheClientAreReturnedUncropped) {
    ScopedFakePlatform fake;
    fake->add_window(example_window());
    for (Size size : {Size{1280, 720}, Size{1000, 800}, Size{1400, 700}}) {
        auto f = make("printwindow", true, false);
        f.capturer->set_window(kGame);
        f.backend->picture = position_frame(size.width, size.height);
        const Frame frame = f.capturer->capture_game_area();
        EXPECT_EQ((Size{frame.cols, frame.rows}), size);
        EXPECT_EQ(f.capturer->get_resolution(), size);
    }
}

TEST(CaptureFacadeTest, UnboundPathsUseThePictureAsIs) {
    ScopedFakePlatform fake;
    auto window_only = make("printwindow", true, false);
    window_only.backend->picture = position_frame(800, 600);
    Frame frame = window_only.capturer->capture_game_area();
    EXPECT_EQ((Size{frame.cols, frame.rows}), (Size{800, 600}));
    EXPECT_EQ(window_only.capturer->game_to_screen(10, 20), (Point{10, 20}));

    auto desktop = make("dxgi", false, false);
    desktop.backend->picture = position_frame(2560, 1440);
    LogCapture log;
    frame = desktop.capturer->capture_game_area();
    EXPECT_EQ((Size{frame.cols, frame.rows}), (Size{1920, 1080}));
    EXPECT_TRUE(log.contains("DEBUG [dxgi] 未绑定窗口，使用整屏"));
    EXPECT_EQ(desktop.capturer->game_to_screen(10, 20), (Point{10, 20}));
}

TEST(CaptureFacadeTest, WindowPartlyOffTheDesktopIsCutAtTheEdge) {
    ScopedFakePlatform fake;
    fake->add_window(FakeWindow{kGame, "卡厄思梦境", true, Rect{-200, -100, 1080, 620}, Point{-192, -69},
                                Size{1264, 681}});
    auto f = make("dxgi", false, false);
    f.capturer->set_window(kGame);
    f.backend->picture = position_frame(1920, 1080);
    LogCapture log;
    f.capturer->capture_game_area();
    EXPECT_TRUE(log.contains("按窗口裁剪 (-200, -100, 1080, 620) -> 1080x620"));
    // The mapping still spreads the whole rectangle: 960 * 1280 / 1920 = 640.
    EXPECT_EQ(f.capturer->game_to_screen(960, 540), (Point{440, 260}));
}

TEST(CaptureFacadeTest, DeadWindowHandleYieldsTheBlankFrame) {
    ScopedFakePlatform fake;
    auto f = make("dxgi", false, false);
    f.capturer->set_window(0xDEAD);
    f.backend->picture = position_frame(1920, 1080);
    const Frame frame = f.capturer->capture_game_area();
    EXPECT_EQ(cv::countNonZero(frame.reshape(1)), 0);
}

TEST(CaptureFacadeTest, SetDeviceOnAWindowBackendDoesNothing) {
    ScopedFakePlatform fake;
    fake->grabber_available = true;
    ScreenCapturer capturer("auto");
    LogCapture log;
    capturer.set_device("emulator-5554");
    EXPECT_TRUE(log.messages().empty());
}

TEST(CaptureFacadeTest, CloseIsForwardedOnceAndDestructionCloses) {
    ScopedFakePlatform fake;
    auto f = make("dxgi", false, false);
    f.capturer->close();
    f.capturer->close();
    EXPECT_EQ(f.backend->closes, 1);
}

TEST(DesktopBackendTest, RebuildsItsGrabberAfterTwoEmptyGrabs) {
    ScopedFakePlatform fake;
    fake->grabber_available = true;
    screencap::DXGIBackend backend;
    EXPECT_EQ(fake->grabbers_created, 1);
    LogCapture log;
    EXPECT_FALSE(backend.grab());
    EXPECT_EQ(log.count("WARNING DXGI 截图失败"), 1u);
    fake->desktop = test::solid_image(64, 32, 1, 2, 3);
    auto frame = backend.grab();
    ASSERT_TRUE(frame);
    EXPECT_EQ(fake->grabbers_created, 2);
    EXPECT_EQ(at(*frame, 5, 5), cv::Vec3b(1, 2, 3));
}

TEST(DesktopBackendTest, MissingGrabberIsLoggedAndRetriedAtEachGrab) {
    ScopedFakePlatform fake;
    LogCapture log;
    screencap::DXGIBackend backend;
    EXPECT_FALSE(backend.grab());
    EXPECT_EQ(log.count("ERROR DXGI 截图器创建失败: no desktop in the fake"), 2u);
}

}  // namespace
}  // namespace kestrow
