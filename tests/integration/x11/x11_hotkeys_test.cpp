#include <gtest/gtest.h>

#include <xcb/xtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/platform.h"
#include "core/platform/x11/x11_hotkeys.h"
#include "core/platform/x11/x11_keysyms.h"
#include "core/platform/x11/xcb_handles.h"

namespace kestrow::platform::x11 {
namespace {

// The keys the registration's thread reported, waited for with a bound.
class Received {
  public:
    void add(Hotkey key) {
        std::lock_guard lock(mutex_);
        keys_.push_back(key);
        changed_.notify_all();
    }
    // True as soon as `count` keys are in, even if they came before the call. More may follow, so
    // a test that rules out extra keys has to pause a little longer itself.
    bool wait_for(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return keys_.size() >= count; });
    }
    std::vector<Hotkey> keys() {
        std::lock_guard lock(mutex_);
        return keys_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Hotkey> keys_;
};

// Another X client: presses keys through XTest, grabs keys, and owns a focused window
// that would get any key nobody grabbed.
class OtherClient {
  public:
    OtherClient() {
        int screen = 0;
        connection_ = connect_display(&screen);
        if (connection_) root_ = root_of(connection_.get(), screen);
    }
    ~OtherClient() {
        if (window_ != XCB_NONE) xcb_destroy_window(c(), window_);
        sync();
    }
    xcb_connection_t* c() const { return connection_.get(); }
    bool ok() const { return connection_ != nullptr; }
    xcb_keycode_t keycode(uint32_t keysym) const {
        const xcb_setup_t* setup = xcb_get_setup(c());
        const int count = setup->max_keycode - setup->min_keycode + 1;
        Reply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
            c(), xcb_get_keyboard_mapping(c(), setup->min_keycode, static_cast<uint8_t>(count)), nullptr));
        // The mapping is one flat list with keysyms_per_keycode entries for each keycode. With
        // min_keycode 8 and 7 entries each, index 465 belongs to keycode 8 + 465 / 7 = 74.
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
        for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(map.get()); ++i) {
            if (syms[i] == keysym)
                return static_cast<xcb_keycode_t>(setup->min_keycode + i / map->keysyms_per_keycode);
        }
        return 0;
    }
    // The server handles these like real key events, so grabs apply to them. On return it has
    // processed both, but the hotkey callback may not have run yet.
    void tap(uint32_t keysym) {
        const xcb_keycode_t code = keycode(keysym);
        xcb_test_fake_input(c(), XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c(), XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }
    bool grab(uint32_t keysym) {
        // The checked request waits for the server's verdict; unchecked, a refusal would only turn
        // up later among the events. The server refuses a key that another client already holds
        // with the same modifiers on the same window, here no modifiers on the root.
        Reply<xcb_generic_error_t> error(
            xcb_request_check(c(), xcb_grab_key_checked(c(), 0, root_, 0, keycode(keysym),
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        return !error;
    }
    void ungrab(uint32_t keysym) {
        // The modifiers must match those of the grab. The sync makes sure the key is free before
        // another connection asks for it, since the server promises no order between connections.
        xcb_ungrab_key(c(), keycode(keysym), root_, 0);
        sync();
    }
    // A mapped window holding the keyboard focus and listening for key presses.
    void show_focused_window() {
        window_ = xcb_generate_id(c());
        const uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_EXPOSURE;
        xcb_create_window(c(), XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 200, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        xcb_map_window(c(), window_);
        sync();
        // X refuses the focus to a window that is not viewable, so mapping has to come first.
        xcb_set_input_focus(c(), XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
        sync();
    }
    // Key presses the focused window got so far.
    std::vector<xcb_keycode_t> presses_seen() {
        // Once the reply is back, the events the server sent before it are in the local queue, so
        // polling finds them without blocking. The queue is emptied, so a second call reports only
        // newer presses.
        sync();
        std::vector<xcb_keycode_t> result;
        while (xcb_generic_event_t* raw = xcb_poll_for_event(c())) {
            Reply<xcb_generic_event_t> event(raw);
            // The mask strips the bit that marks events made with SendEvent. Other events, such as
            // Expose, are freed and dropped.
            if ((raw->response_type & 0x7f) == XCB_KEY_PRESS)
                result.push_back(reinterpret_cast<xcb_key_press_event_t*>(raw)->detail);
        }
        return result;
    }
    void sync() {
        // A round trip: the server works through a connection's requests in order, so the reply
        // means the earlier ones have been carried out. The focus it reports is not used.
        Reply<xcb_get_input_focus_reply_t> r(
            xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr));
    }

  private:
    Connection connection_;
    xcb_window_t root_ = XCB_NONE;
    xcb_window_t window_ = XCB_NONE;
};

class X11HotkeysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
        ASSERT_TRUE(other.ok());
    }
    std::unique_ptr<HotkeyRegistration> register_keys(std::string& error) {
        // The callback writes to the fixture's `received`; the tests hold the registration in a
        // local, which is gone before the fixture is.
        return hotkeys.register_hotkeys([this](Hotkey key) { received.add(key); }, error);
    }
    X11Hotkeys hotkeys;
    Received received;
    OtherClient other;
};

TEST_F(X11HotkeysTest, EachKeyReachesTheCallbackAndNotTheFocusedWindow) {
    other.show_focused_window();
    std::string error;
    auto registration = register_keys(error);
    ASSERT_TRUE(registration) << error;
    other.tap(kKeysymF6);
    other.tap(kKeysymF8);
    other.tap(kKeysymF9);
    ASSERT_TRUE(received.wait_for(3));
    EXPECT_EQ(received.keys(), (std::vector<Hotkey>{Hotkey::F6, Hotkey::F8, Hotkey::F9}));
    // Swallowed: the window with the focus saw none of them.
    EXPECT_TRUE(other.presses_seen().empty());
}

// A lock key that is on changes the modifier state the key arrives with; the keys must work
// all the same.
// A key held down is repeated by the server (xdotool presses it as a keyboard would);
// the callback hears it once. A new press after the release is heard again.
TEST_F(X11HotkeysTest, AHeldKeyIsHeardOnceNotPerRepeat) {
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";
    (void)std::system("xset r on 2>/dev/null");  // the server's auto-repeat, as on a desktop
    std::string error;
    auto registration = register_keys(error);
    ASSERT_TRUE(registration) << error;
    ASSERT_EQ(std::system("xdotool keydown F9"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past the repeat delay: repeats come
    ASSERT_EQ(std::system("xdotool keyup F9"), 0);
    other.sync();
    // Leaves time for a surplus repeat to reach the callback before the list is checked for
    // exactly one key.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(received.keys(), std::vector<Hotkey>{Hotkey::F9});

    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    other.tap(kKeysymF9);
    ASSERT_TRUE(received.wait_for(2));
    // wait_for returns at the second key; the pause lets an unwanted third one show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(received.keys(), (std::vector<Hotkey>{Hotkey::F9, Hotkey::F9}));
}

TEST_F(X11HotkeysTest, KeysWorkWithLockModifiersOn) {
    std::string error;
    auto registration = register_keys(error);
    ASSERT_TRUE(registration) << error;
    // Each tap toggles its lock, so this relies on both being off at the start: F9 then arrives
    // with both on, F6 with Num Lock alone.
    other.tap(kKeysymNumLock);
    other.tap(kKeysymCapsLock);
    other.tap(kKeysymF9);
    other.tap(kKeysymCapsLock);  // caps off, num still on
    other.tap(kKeysymF6);
    // Lock state lives in the server and would carry over into later tests.
    other.tap(kKeysymNumLock);
    ASSERT_TRUE(received.wait_for(2));
    EXPECT_EQ(received.keys(), (std::vector<Hotkey>{Hotkey::F9, Hotkey::F6}));
}

// Keys before the failed one stay ours and work; the ones after it are never tried.
TEST_F(X11HotkeysTest, KeyHeldByAnotherClientFailsWithTheReasonAndKeepsTheKeysBeforeIt) {
    ASSERT_TRUE(other.grab(kKeysymF8));
    std::string error;
    // Partial success: a registration comes back and the error is filled in as well, so a caller
    // has to look at both.
    auto registration = register_keys(error);
    ASSERT_TRUE(registration) << "F6 was grabbed before F8 failed";
    EXPECT_EQ(error, "F8 is already grabbed by another X client");
    OtherClient third;
    EXPECT_FALSE(third.grab(kKeysymF6)) << "F6 stays grabbed";
    EXPECT_TRUE(third.grab(kKeysymF9)) << "F9 was not tried";
    // Frees F9 again for the retry below.
    third.ungrab(kKeysymF9);
    other.tap(kKeysymF6);
    ASSERT_TRUE(received.wait_for(1));
    EXPECT_EQ(received.keys(), (std::vector<Hotkey>{Hotkey::F6}));

    registration.reset();
    other.ungrab(kKeysymF8);
    auto retry = register_keys(error);
    EXPECT_TRUE(retry) << error;
}

TEST_F(X11HotkeysTest, FirstKeyHeldByAnotherClientRegistersNothing) {
    ASSERT_TRUE(other.grab(kKeysymF6));
    std::string error;
    // Unlike the failure at F8, no key was taken before this one, so there is no registration to
    // hand back.
    EXPECT_FALSE(register_keys(error));
    EXPECT_EQ(error, "F6 is already grabbed by another X client");
    OtherClient third;
    for (auto keysym : {kKeysymF8, kKeysymF9}) {
        EXPECT_TRUE(third.grab(keysym)) << "not tried after the failure";
        third.ungrab(keysym);
    }
    other.ungrab(kKeysymF6);
}

TEST_F(X11HotkeysTest, DestroyedRegistrationReleasesTheKeys) {
    std::string error;
    auto registration = register_keys(error);
    ASSERT_TRUE(registration) << error;
    // Held now: another client cannot take them.
    EXPECT_FALSE(other.grab(kKeysymF9));
    // The grabs have to be gone when reset() returns: the next line tries for the key at once,
    // without waiting.
    registration.reset();
    EXPECT_TRUE(other.grab(kKeysymF9));
    other.ungrab(kKeysymF9);
    // Nothing is delivered once the registration is gone.
    other.tap(kKeysymF6);
    EXPECT_TRUE(received.keys().empty());
}

TEST_F(X11HotkeysTest, TheCurrentPlatformRegistersTheKeys) {
    std::string error;
    // Takes the implementation from the platform object, so the fixture's own `hotkeys` is not
    // involved.
    auto registration =
        current()->hotkeys().register_hotkeys([this](Hotkey key) { received.add(key); }, error);
    ASSERT_TRUE(registration) << error;
    other.tap(kKeysymF8);
    ASSERT_TRUE(received.wait_for(1));
    EXPECT_EQ(received.keys().front(), Hotkey::F8);
}

}  // namespace
}  // namespace kestrow::platform::x11
