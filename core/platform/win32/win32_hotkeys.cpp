#include "core/platform/win32/win32_hotkeys.h"

#include <future>
#include <thread>

#include "core/platform/win32/win32_util.h"

namespace kestrow::platform::win32 {

namespace {

struct KeySpec {
    Hotkey key;
    UINT virtual_key;
    const char* name;
};

constexpr KeySpec kKeys[] = {{Hotkey::F6, VK_F6, "F6"}, {Hotkey::F8, VK_F8, "F8"}, {Hotkey::F9, VK_F9, "F9"}};

class Win32HotkeyRegistration : public HotkeyRegistration {
  public:
    explicit Win32HotkeyRegistration(std::function<void(Hotkey)> on_key) : on_key_(std::move(on_key)) {}

    ~Win32HotkeyRegistration() override {
        if (!thread_.joinable()) return;
        ::PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }

    // Starts the thread and waits until it has registered the keys it could: the number
    // registered, with the reason of the first failure in `error`. The thread stays for
    // as long as it holds a key.
    int start(std::string& error) {
        std::promise<Outcome> registered;
        std::future<Outcome> result = registered.get_future();
        thread_ = std::thread([this, &registered] { run(registered); });
        Outcome outcome = result.get();
        error = std::move(outcome.error);
        if (outcome.taken == 0) thread_.join();
        return outcome.taken;
    }

  private:
    struct Outcome {
        int taken = 0;
        std::string error;
    };

    void run(std::promise<Outcome>& registered) {
        thread_id_ = ::GetCurrentThreadId();
        MSG message;
        // The thread's message queue must exist before anyone posts WM_QUIT to it.
        ::PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        // Keys are registered in order; the first that fails ends the registration, and
        // the keys registered before it stay.
        Outcome outcome;
        for (const KeySpec& key : kKeys) {
            if (!::RegisterHotKey(nullptr, outcome.taken + 1, MOD_NOREPEAT, key.virtual_key)) {
                const DWORD code = ::GetLastError();
                outcome.error =
                    code == ERROR_HOTKEY_ALREADY_REGISTERED
                        ? std::string(key.name) + " is already registered by another program"
                        : "registering " + std::string(key.name) + " failed: " + last_error_text(code);
                break;
            }
            ++outcome.taken;
        }
        const int taken = outcome.taken;
        registered.set_value(std::move(outcome));
        if (taken == 0) return;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (message.message != WM_HOTKEY) continue;
            const auto index = static_cast<size_t>(message.wParam) - 1;
            if (index >= std::size(kKeys)) continue;
            try {
                on_key_(kKeys[index].key);
            } catch (...) {
                // The hotkey thread's edge: the callback only signals the UI thread, and a
                // failure there must not end the loop. No log line: the Win32 layer links
                // nothing but the system's libraries (its own build has no logger).
            }
        }
        unregister(taken);
    }

    static void unregister(int count) {
        for (int id = 1; id <= count; ++id)
            ::UnregisterHotKey(nullptr, id);
    }

    std::function<void(Hotkey)> on_key_;
    std::thread thread_;
    DWORD thread_id_ = 0;
};

}  // namespace

std::unique_ptr<HotkeyRegistration> Win32Hotkeys::register_hotkeys(std::function<void(Hotkey)> on_key,
                                                                   std::string& error) {
    if (!on_key) {
        error = "no hotkey callback";
        return nullptr;
    }
    auto registration = std::make_unique<Win32HotkeyRegistration>(std::move(on_key));
    if (registration->start(error) == 0) return nullptr;
    return registration;
}

}  // namespace kestrow::platform::win32
