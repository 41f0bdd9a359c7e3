// One controller per target: the window's controller captures the client area, maps a
// frame point into it and clicks it there; one made for capture only (the Debug page's
// grab) never clicks; one bound to nothing captures blank frames and drops its clicks.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "core/control/controller.h"
#include "tests/support/fake_platform.h"
#include "tests/support/log_capture.h"

namespace kestrow {
namespace {

using test::FakeWindow;
using test::ScopedFakePlatform;

constexpr WindowHandle kGame = 0x6001;

class ControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake->print_available = true;
        fake->printed_image = test::solid_image(1296, 759, 40, 80, 120);
        fake->add_window(FakeWindow{kGame, "Chaos Zero Nightmare", true, Rect{200, 100, 1496, 859},
                                    Point{208, 131}, Size{1280, 720}});
    }
    ScopedFakePlatform fake;
};

TEST_F(ControllerTest, AWindowIsCapturedMappedAndClickedThroughItsClientArea) {
    const auto controller = make_controller(TargetBinding::window(kGame),
                                            {screencap::parse("printwindow"), input::parse("postmessage")});
    const cv::Mat frame = controller->screencap();
    EXPECT_EQ(frame.cols, 1280);
    EXPECT_EQ(frame.rows, 720);
    EXPECT_EQ(controller->resolution(), (Size{1280, 720}));
    EXPECT_EQ(controller->to_target({10, 20}), (Point{218, 151}));
    controller->click({640, 360});
    ASSERT_FALSE(fake->messages.empty());
    EXPECT_EQ(fake->messages.front().hwnd, kGame);
    EXPECT_EQ(fake->messages.front().lparam, (360 << 16) | 640);
    EXPECT_FALSE(controller->target_lost());
}

TEST_F(ControllerTest, AControllerMadeToCaptureOnlyNeverClicks) {
    test::LogCapture log;
    const auto controller = make_controller(TargetBinding::window(kGame), {screencap::parse("printwindow")});
    controller->screencap();
    controller->click({640, 360});
    EXPECT_TRUE(fake->messages.empty());
    EXPECT_TRUE(fake->inputs.empty());
    EXPECT_FALSE(log.contains("输入模拟方式")) << "no input side is made";
}

TEST_F(ControllerTest, NothingBoundCapturesABlankFrameAndDropsTheClick) {
    const auto controller =
        make_controller(TargetBinding(), {screencap::parse("printwindow"), input::parse("postmessage")});
    const cv::Mat frame = controller->screencap();
    EXPECT_EQ(cv::countNonZero(frame.reshape(1)), 0);
    controller->click({640, 360});
    EXPECT_TRUE(fake->messages.empty());
    EXPECT_FALSE(controller->target_lost());
}

}  // namespace
}  // namespace kestrow
