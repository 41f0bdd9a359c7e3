#include <gtest/gtest.h>

#include <cstdlib>

#include "core/keepawake/keep_awake.h"
#include "tests/support/log_capture.h"

namespace kestrow {
namespace {

using test::LogCapture;

// On X11 the guard holds a screen-saver suspend on a connection of its own.
TEST(X11KeepAwakeTest, TakesAndReleasesTheScreenSaverSuspend) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    LogCapture log;
    KeepAwake guard;
    ASSERT_TRUE(guard.enable());
    EXPECT_TRUE(guard.active());
    EXPECT_TRUE(log.contains("INFO 已启用运行时防锁屏（阻止显示器休眠/屏保）"));
    guard.disable();
    EXPECT_FALSE(guard.active());
    EXPECT_TRUE(log.contains("INFO 已关闭运行时防锁屏，恢复系统电源策略"));
    // Taken again after a release.
    EXPECT_TRUE(guard.enable());
    guard.disable();
}

}  // namespace
}  // namespace kestrow
