#include <gtest/gtest.h>

#include "core/keepawake/keep_awake.h"
#include "tests/support/fake_platform.h"
#include "tests/support/log_capture.h"

namespace kestrow {
namespace {

using test::LogCapture;
using test::ScopedFakePlatform;

TEST(KeepAwakeTest, EnableIsIdempotentAndDisableReleases) {
    ScopedFakePlatform fake;
    LogCapture log;
    KeepAwake guard;
    EXPECT_TRUE(guard.enable());
    EXPECT_TRUE(guard.enable());
    EXPECT_TRUE(guard.active());
    EXPECT_EQ(fake->execution_state_calls, std::vector<std::uint32_t>{0x80000003u});
    EXPECT_EQ(log.count("INFO 已启用运行时防锁屏（阻止显示器休眠/屏保）"), 1u);

    guard.disable();
    guard.disable();
    EXPECT_FALSE(guard.active());
    EXPECT_EQ(fake->execution_state_calls, (std::vector<std::uint32_t>{0x80000003u, 0x80000000u}));
    EXPECT_EQ(log.count("INFO 已关闭运行时防锁屏，恢复系统电源策略"), 1u);

    EXPECT_TRUE(guard.enable());
    EXPECT_EQ(fake->execution_state_calls.size(), 3u);
    EXPECT_EQ(log.count("已启用运行时防锁屏"), 2u);
}

TEST(KeepAwakeTest, WithoutTheDisplayTheFlagsKeepOnlyTheSystem) {
    ScopedFakePlatform fake;
    KeepAwake guard(false);
    EXPECT_TRUE(guard.enable());
    EXPECT_EQ(fake->execution_state_calls, std::vector<std::uint32_t>{0x80000001u});
}

TEST(KeepAwakeTest, DisableOfAGuardNeverTakenDoesNothing) {
    ScopedFakePlatform fake;
    LogCapture log;
    KeepAwake guard;
    guard.disable();
    EXPECT_TRUE(fake->execution_state_calls.empty());
    EXPECT_TRUE(log.messages().empty());
}

TEST(KeepAwakeTest, FailingCallWarnsAndLeavesTheGuardReleased) {
    ScopedFakePlatform fake;
    fake->execution_state_result = 0;
    LogCapture log;
    KeepAwake guard;
    EXPECT_FALSE(guard.enable());
    EXPECT_FALSE(guard.active());
    EXPECT_TRUE(log.contains("WARNING 防锁屏启用失败（SetThreadExecutionState 返回 0）"));
    guard.disable();
    EXPECT_EQ(fake->execution_state_calls.size(), 1u);
}

TEST(KeepAwakeTest, UnavailableCallWarnsAtEveryEnable) {
    ScopedFakePlatform fake;
    fake->execution_state_exists = false;
    LogCapture log;
    KeepAwake guard;
    EXPECT_FALSE(guard.enable());
    EXPECT_FALSE(guard.enable());
    EXPECT_EQ(log.count("WARNING 防锁屏不可用（非 Windows 或缺少 kernel32）"), 2u);
    EXPECT_TRUE(fake->execution_state_calls.empty());
}

TEST(KeepAwakeTest, ScopeTakesAndReleases) {
    ScopedFakePlatform fake;
    KeepAwake guard;
    {
        ScopedKeepAwake scope(guard);
        EXPECT_TRUE(guard.active());
    }
    EXPECT_FALSE(guard.active());
    EXPECT_EQ(fake->execution_state_calls, (std::vector<std::uint32_t>{0x80000003u, 0x80000000u}));
}

}  // namespace
}  // namespace kestrow
