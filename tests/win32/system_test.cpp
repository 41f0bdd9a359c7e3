/*
 * Tests the power, identity and hotkey services against the real system. The hotkey tests
 * synthesize key presses and gather what the registration reports in a KeyLog, which is filled on
 * one thread and read on another under its mutex. Hotkeys are a system-wide resource, so these
 * tests need F6, F8 and F9 to be free at the start and give back what they take.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/platform/platform.h"
#include "core/platform/win32/win32_util.h"
#include "tests/win32/test_window.h"

namespace kestrow::platform {
namespace {

using win32_test::Received;
using win32_test::TestWindow;

TEST(Win32Power, ExecutionStateIsSetAndGivenBack) {
    Power& power = current()->power();
    ASSERT_TRUE(power.execution_state_available());
    const std::uint32_t wanted = kEsContinuous | kEsSystemRequired | kEsDisplayRequired;
    // The call returns the previous state, and zero means failure. The state belongs to the
    // calling thread, so the whole sequence must run on one thread.
    EXPECT_NE(power.set_thread_execution_state(wanted), 0u);
    // The continuous flag alone drops the system and display requirements; the call after this one
    // reads back that they are gone.
    const std::uint32_t previous = power.set_thread_execution_state(kEsContinuous);
    EXPECT_EQ(previous & wanted, wanted) << "the state set before is the one handed back";
    EXPECT_EQ(power.set_thread_execution_state(kEsContinuous) & kEsSystemRequired, 0u);
}

TEST(Win32Identity, ApplicationUserModelIdIsSet) {
    ASSERT_TRUE(current()->identity().set_app_user_model_id("kestrow"));
    // Wine accepts the id but keeps nothing that could be read back.
    if (win32_test::running_under_wine()) return;
    using GetId = HRESULT(__stdcall*)(wchar_t**);
    auto get_id = reinterpret_cast<GetId>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"shell32.dll"), "GetCurrentProcessExplicitAppUserModelID")));
    ASSERT_NE(get_id, nullptr);
    // The shell allocates the string and the caller owns it, hence the CoTaskMemFree at the end.
    wchar_t* id = nullptr;
    ASSERT_TRUE(SUCCEEDED(get_id(&id)));
    EXPECT_EQ(std::wstring(id), L"kestrow");
    ::CoTaskMemFree(id);
}

// Collects the keys a registration reports, with the thread that reported them.
class KeyLog {
  public:
    // The returned function captures this, so the log must outlive the registration using it. The
    // tests declare the log first, which makes it the later one to be destroyed.
    std::function<void(Hotkey)> callback() {
        return [this](Hotkey key) {
            {
                // Key and thread id go in under one lock, so both vectors keep the same length and
                // order.
                std::lock_guard lock(mutex_);
                keys_.push_back(key);
                threads_.push_back(::GetCurrentThreadId());
            }
            changed_.notify_all();
        };
    }
    bool wait_for(size_t count) {
        std::unique_lock lock(mutex_);
        // The predicate is tested before sleeping, so keys reported before the call count too;
        // false means five seconds passed without enough of them.
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return keys_.size() >= count; });
    }
    std::vector<Hotkey> keys() {
        std::lock_guard lock(mutex_);
        return keys_;
    }
    std::vector<DWORD> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Hotkey> keys_;
    std::vector<DWORD> threads_;
};

void press(WORD virtual_key) {
    INPUT inputs[2]{};
    inputs[0].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = virtual_key;
    // The release is a copy of the press with one flag added. Sending both in one call keeps other
    // input from slipping in between.
    inputs[1] = inputs[0];
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(2, inputs, sizeof(INPUT));
}

TEST(Win32Hotkeys, KeysReachTheCallbackOnTheHotkeyThreadAndNoWindow) {
    TestWindow window(L"Kestrow focused window", RECT{100, 100, 400, 400});
    ::SetForegroundWindow(window.hwnd());
    KeyLog log;
    std::string error;
    auto registration = current()->hotkeys().register_hotkeys(log.callback(), error);
    ASSERT_NE(registration, nullptr) << error;

    press(VK_F6);
    press(VK_F8);
    press(VK_F9);
    ASSERT_TRUE(log.wait_for(3));
    EXPECT_EQ(log.keys(), (std::vector<Hotkey>{Hotkey::F6, Hotkey::F8, Hotkey::F9}));
    for (DWORD thread : log.threads())
        EXPECT_NE(thread, ::GetCurrentThreadId());

    // A key that is not ours still reaches the focused window, so the registered ones were
    // swallowed rather than lost for another reason.
    press(VK_F7);
    // F7 is pressed last, so once it has arrived, an F6, F8 or F9 that had leaked through to the
    // window would already be in its log.
    const bool f7_arrived = window.wait_until([](const std::vector<Received>& all) {
        for (const Received& r : all)
            if (r.message == WM_KEYDOWN && r.wparam == VK_F7) return true;
        return false;
    });
    ASSERT_TRUE(f7_arrived);
    for (const Received& r : window.received()) {
        if (r.message != WM_KEYDOWN) continue;
        EXPECT_NE(r.wparam, static_cast<WPARAM>(VK_F6));
        EXPECT_NE(r.wparam, static_cast<WPARAM>(VK_F8));
        EXPECT_NE(r.wparam, static_cast<WPARAM>(VK_F9));
    }
}

TEST(Win32Hotkeys, TakenKeysCollideAndAreFreeAgainAfterwards) {
    KeyLog log;
    std::string error;
    auto first = current()->hotkeys().register_hotkeys(log.callback(), error);
    ASSERT_NE(first, nullptr) << error;

    std::string collision;
    // The collision is on F6, the first key, so nothing was taken and the result is null. When a
    // later key fails, the result is a live registration together with an error.
    EXPECT_EQ(current()->hotkeys().register_hotkeys(log.callback(), collision), nullptr);
    EXPECT_EQ(collision, "F6 is already registered by another program");

    // The next registration follows at once, so the keys must be free by the time reset returns.
    first.reset();
    std::string again_error;
    auto again = current()->hotkeys().register_hotkeys(log.callback(), again_error);
    EXPECT_NE(again, nullptr) << again_error;
}

TEST(Win32Hotkeys, AFailureKeepsTheKeysTakenBeforeItAndTriesNoMore) {
    // Another thread (a stand-in for another program) holds F8.
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    DWORD holder_id = 0;
    std::thread holder([&] {
        // The PeekMessageW call makes the system create this thread's message queue before the id
        // is published; without a queue the later WM_QUIT could not be posted.
        MSG message;
        ::PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        // With no window the hotkey belongs to the calling thread, so the same thread must also
        // unregister it.
        const bool ok = ::RegisterHotKey(nullptr, 1, MOD_NOREPEAT, VK_F8);
        {
            std::lock_guard lock(mutex);
            held = ok;
            holder_id = ::GetCurrentThreadId();
        }
        changed.notify_all();
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        }
        ::UnregisterHotKey(nullptr, 1);
    });
    {
        std::unique_lock lock(mutex);
        // Waits for the id rather than for held, so a failed registration shows up in the check at
        // the end instead of blocking here.
        changed.wait(lock, [&] { return holder_id != 0; });
    }
    KeyLog log;
    std::string error;
    auto registration = current()->hotkeys().register_hotkeys(log.callback(), error);
    // From the thread's start to its join only EXPECT is used: an ASSERT would return early and
    // destroy a joinable std::thread, which terminates the process.
    EXPECT_NE(registration, nullptr) << "F6 was registered before F8 failed";
    EXPECT_EQ(error, "F8 is already registered by another program");
    // F6 stays ours while the registration lives; F9, after the failure, was never tried.
    EXPECT_FALSE(::RegisterHotKey(nullptr, 7, MOD_NOREPEAT, VK_F6));
    EXPECT_TRUE(::RegisterHotKey(nullptr, 8, MOD_NOREPEAT, VK_F9));
    ::UnregisterHotKey(nullptr, 8);
    registration.reset();
    EXPECT_TRUE(::RegisterHotKey(nullptr, 7, MOD_NOREPEAT, VK_F6)) << "released with the registration";
    ::UnregisterHotKey(nullptr, 7);
    ::PostThreadMessageW(holder_id, WM_QUIT, 0, 0);
    // The posted WM_QUIT ends the holder's message loop; without it this join would never return.
    // After the join, held can be read without the lock.
    holder.join();
    EXPECT_TRUE(held);
}

TEST(Win32Hotkeys, ACallbackIsRequired) {
    std::string error;
    EXPECT_EQ(current()->hotkeys().register_hotkeys(nullptr, error), nullptr);
    EXPECT_EQ(error, "no hotkey callback");
}

}  // namespace
}  // namespace kestrow::platform
