/*
 * Asks the OS to stay awake for the length of a run and withdraws the request afterwards. active_
 * records whether a request is in force, which makes repeated calls harmless.
 */
#include "core/keepawake/keep_awake.h"

#include "core/log/log.h"
#include "core/platform/platform.h"

namespace kestrow {

namespace {

// The OS layer decides availability once for the process (whether the call exists).
bool execution_state_available() {
    return platform::current()->power().execution_state_available();
}

}  // namespace

bool KeepAwake::enable() {
    if (active_) return true;
    if (!execution_state_available()) {
        log_warning("防锁屏不可用（非 Windows 或缺少 kernel32）");
        return false;
    }
    // The continuous flag makes the request last until it is replaced; without it, it would only
    // reset the idle timers once.
    std::uint32_t flags = platform::kEsContinuous | platform::kEsSystemRequired;
    if (keep_display_) flags |= platform::kEsDisplayRequired;
    // On failure active_ stays false, so a later enable() tries again.
    if (platform::current()->power().set_thread_execution_state(flags) == 0) {
        log_warning("防锁屏启用失败（SetThreadExecutionState 返回 0）");
        return false;
    }
    active_ = true;
    log_info("已启用运行时防锁屏（阻止显示器休眠/屏保）");
    return true;
}

void KeepAwake::disable() {
    if (!active_ || !execution_state_available()) {
        active_ = false;
        return;
    }
    // The continuous flag alone clears the earlier system and display requests.
    platform::current()->power().set_thread_execution_state(platform::kEsContinuous);
    active_ = false;
    log_info("已关闭运行时防锁屏，恢复系统电源策略");
}

}  // namespace kestrow
