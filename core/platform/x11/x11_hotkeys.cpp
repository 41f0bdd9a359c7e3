#include "core/platform/x11/x11_hotkeys.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

#include "core/log/log.h"
#include "core/platform/x11/x11_keysyms.h"
#include "core/platform/x11/xcb_handles.h"

namespace kestrow::platform::x11 {

namespace {

struct KeySpec {
    Hotkey key;
    uint32_t keysym;
    const char* name;
};
constexpr KeySpec kKeys[] = {
    {Hotkey::F6, kKeysymF6, "F6"}, {Hotkey::F8, kKeysymF8, "F8"}, {Hotkey::F9, kKeysymF9, "F9"}};

struct Grab {
    Hotkey key;
    xcb_keycode_t keycode;
};

// An eventfd owned for its lifetime; written once to wake the reading thread.
class WakeFd {
  public:
    WakeFd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~WakeFd() {
        if (fd_ >= 0) close(fd_);
    }
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;
    int fd() const { return fd_; }
    void wake() const {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof(one));
    }

  private:
    int fd_;
};

class KeyboardMap {
  public:
    explicit KeyboardMap(xcb_connection_t* c) {
        const xcb_setup_t* setup = xcb_get_setup(c);
        min_ = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        reply_.reset(xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, min_, static_cast<uint8_t>(count)), nullptr));
    }
    // The first keycode that produces `keysym` at any level, or 0.
    xcb_keycode_t keycode_of(uint32_t keysym) const {
        if (!reply_) return 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply_.get());
        const int length = xcb_get_keyboard_mapping_keysyms_length(reply_.get());
        const int per = reply_->keysyms_per_keycode;
        if (per <= 0) return 0;
        for (int i = 0; i < length; ++i) {
            if (syms[i] == keysym) return static_cast<xcb_keycode_t>(min_ + i / per);
        }
        return 0;
    }

  private:
    xcb_keycode_t min_ = 0;
    Reply<xcb_get_keyboard_mapping_reply_t> reply_;
};

// The modifier bit a key is bound to (Mod1..Mod5, or Lock), or 0 when it is bound to none.
uint16_t modifier_mask_of(xcb_connection_t* c, xcb_keycode_t keycode) {
    if (keycode == 0) return 0;
    Reply<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (!reply) return 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int per = reply->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < per; ++i) {
            if (codes[modifier * per + i] == keycode) return static_cast<uint16_t>(1u << modifier);
        }
    }
    return 0;
}

// Every combination of the lock modifiers that are bound, each once.
std::vector<uint16_t> lock_variants(xcb_connection_t* c, const KeyboardMap& map) {
    std::vector<uint16_t> locks{XCB_MOD_MASK_LOCK};
    for (uint32_t keysym : {kKeysymNumLock, kKeysymScrollLock}) {
        const uint16_t mask = modifier_mask_of(c, map.keycode_of(keysym));
        if (mask != 0 && mask != XCB_MOD_MASK_LOCK) locks.push_back(mask);
    }
    std::vector<uint16_t> variants;
    for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
        uint16_t mask = 0;
        for (size_t i = 0; i < locks.size(); ++i) {
            if (subset & (1u << i)) mask |= locks[i];
        }
        bool seen = false;
        for (uint16_t v : variants)
            seen = seen || v == mask;
        if (!seen) variants.push_back(mask);
    }
    return variants;
}

// Tells a key's own press from the server's auto-repeat of a held key, so a held F9
// toggles the pause once. The server repeats a held key in one of two ways: as a
// release followed at once by a press with the same time stamp (the default), or, for
// a client that asked XKB for detectable auto-repeat, as presses without releases.
// A press is a repeat when it follows its own release within kRepeatPairGapMs (no hand
// re-presses a key that fast), or when the key is still held and its last press was
// within kHeldRepeatMs (beyond that, a release was lost and this is a new press).
class RepeatFilter {
  public:
    static constexpr uint32_t kRepeatPairGapMs = 5;
    static constexpr uint32_t kHeldRepeatMs = 1000;

    // Whether the press starts a new keystroke.
    bool press(xcb_keycode_t key, xcb_timestamp_t time) {
        Key& k = keys_[key];
        // Time stamps are milliseconds that wrap; unsigned differences stay right.
        const bool repeat = (k.held && time - k.last_press <= kHeldRepeatMs) ||
                            (k.released && time - k.last_release <= kRepeatPairGapMs);
        k.held = true;
        k.released = false;
        k.last_press = time;
        return !repeat;
    }
    void release(xcb_keycode_t key, xcb_timestamp_t time) {
        Key& k = keys_[key];
        k.held = false;
        k.released = true;
        k.last_release = time;
    }

  private:
    struct Key {
        bool held = false;
        bool released = false;
        xcb_timestamp_t last_press = 0;
        xcb_timestamp_t last_release = 0;
    };
    std::array<Key, 256> keys_{};
};

class X11HotkeyRegistration : public HotkeyRegistration {
  public:
    X11HotkeyRegistration(Connection connection, xcb_window_t root, std::vector<Grab> grabs,
                          std::vector<uint16_t> variants, std::function<void(Hotkey)> on_key)
        : connection_(std::move(connection)),
          root_(root),
          grabs_(std::move(grabs)),
          variants_(std::move(variants)),
          on_key_(std::move(on_key)) {
        thread_ = std::thread([this] { run(); });
    }

    ~X11HotkeyRegistration() override {
        stopping_.store(true);
        wake_.wake();
        if (thread_.joinable()) thread_.join();
        // The thread is gone: the connection is ours alone again.
        xcb_connection_t* c = connection_.get();
        if (!xcb_connection_has_error(c)) {
            for (const Grab& grab : grabs_) {
                for (uint16_t mask : variants_)
                    xcb_ungrab_key(c, grab.keycode, root_, mask);
            }
            Reply<xcb_get_input_focus_reply_t> sync(
                xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        }
    }

  private:
    void run() {
        xcb_connection_t* c = connection_.get();
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
        while (!stopping_.load()) {
            while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
                Reply<xcb_generic_event_t> event(raw);
                const uint8_t type = event->response_type & 0x7f;
                if (type == XCB_KEY_RELEASE) {
                    const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(raw);
                    repeats_.release(release->detail, release->time);
                    continue;
                }
                if (type != XCB_KEY_PRESS) continue;
                const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(raw);
                if (!repeats_.press(press->detail, press->time)) continue;
                for (const Grab& grab : grabs_) {
                    if (grab.keycode == press->detail) deliver(grab.key);
                }
            }
            if (xcb_connection_has_error(c)) {
                log_warning("X11: the hotkey connection to the display was lost; F6/F8/F9 no longer work");
                return;
            }
            if (stopping_.load()) return;
            fds[0].revents = fds[1].revents = 0;
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        }
    }

    void deliver(Hotkey key) {
        // The thread's edge: nothing a callback throws may end the process, and the
        // keys stay registered for the next press.
        try {
            on_key_(key);
        } catch (const std::exception& e) {
            log_warning("X11: a hotkey's handler failed: {}", e.what());
        } catch (...) {
            log_warning("X11: a hotkey's handler failed");
        }
    }

    Connection connection_;
    xcb_window_t root_;
    std::vector<Grab> grabs_;
    std::vector<uint16_t> variants_;
    std::function<void(Hotkey)> on_key_;
    RepeatFilter repeats_;  // the reading thread's own
    WakeFd wake_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<HotkeyRegistration> X11Hotkeys::register_hotkeys(std::function<void(Hotkey)> on_key,
                                                                 std::string& error) {
    if (!on_key) {
        error = "no hotkey callback";
        return nullptr;
    }
    int screen = 0;
    Connection connection = connect_display(&screen);
    if (!connection) {
        error = "cannot open the X display";
        return nullptr;
    }
    xcb_connection_t* c = connection.get();
    const xcb_window_t root = root_of(c, screen);
    const KeyboardMap map(c);
    const std::vector<uint16_t> variants = lock_variants(c, map);

    // Keys are grabbed in order; the first that cannot be grabbed ends the registration,
    // and the keys grabbed before it stay grabbed.
    std::vector<Grab> grabs;
    for (const KeySpec& key : kKeys) {
        const xcb_keycode_t keycode = map.keycode_of(key.keysym);
        if (keycode == 0) {
            error = std::string("no key of the keyboard produces ") + key.name;
            break;
        }
        std::vector<xcb_void_cookie_t> cookies;
        for (uint16_t mask : variants) {
            cookies.push_back(
                xcb_grab_key_checked(c, 0, root, mask, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
        bool taken = false;
        int code = 0;
        for (const xcb_void_cookie_t cookie : cookies) {
            Reply<xcb_generic_error_t> failure(xcb_request_check(c, cookie));
            if (failure && !code) code = failure->error_code;
            taken = taken || (failure && failure->error_code == XCB_ACCESS);
        }
        if (code != 0) {
            // Some lock-modifier variants of this key may have been grabbed: a key is
            // either fully ours or not at all.
            for (uint16_t mask : variants)
                xcb_ungrab_key(c, keycode, root, mask);
            xcb_flush(c);
            error = taken ? std::string(key.name) + " is already grabbed by another X client"
                          : std::string("grabbing ") + key.name + " failed (X error " + std::to_string(code) +
                                ")";
            break;
        }
        grabs.push_back({key.key, keycode});
    }
    if (grabs.empty()) return nullptr;
    return std::make_unique<X11HotkeyRegistration>(std::move(connection), root, std::move(grabs), variants,
                                                   std::move(on_key));
}

}  // namespace kestrow::platform::x11
