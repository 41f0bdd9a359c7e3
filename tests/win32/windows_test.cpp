#include <gtest/gtest.h>

#include <algorithm>

#include "core/platform/platform.h"
#include "core/platform/win32/win32_util.h"
#include "tests/win32/test_window.h"

namespace kestrow::platform {
namespace {

using win32::from_hwnd;
using win32_test::TestWindow;

// A title with characters outside ASCII and a folder-like part, as a player's would be.
const char* const kTitle = "Kestrow 窗口测试 — 张三";

Windows& windows() {
    return current()->windows();
}

TEST(Win32Text, Utf8AndUtf16RoundTrip) {
    // The emoji lies outside the 16-bit range, so its four UTF-8 bytes have to become a surrogate
    // pair in UTF-16 and come back as one character.
    const std::string texts[] = {"", "abc", "窗口 张三", "emoji \xF0\x9F\x98\x80",
                                 "C:\\Users\\张三\\Kestrow"};
    for (const std::string& text : texts) {
        EXPECT_EQ(win32::to_utf8(win32::to_wide(text)), text) << text;
    }
    // Pins the UTF-16 units themselves, because a round trip alone would also pass if both
    // directions made the same mistake.
    EXPECT_EQ(win32::to_wide("张三"), std::wstring(L"\u5f20\u4e09"));
    // A broken sequence becomes the replacement character instead of losing the text.
    EXPECT_EQ(win32::to_utf8(win32::to_wide("a\xFF"
                                            "b")),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(Win32Windows, FindsAndDescribesARealWindow) {
    TestWindow window(win32::to_wide(kTitle), RECT{100, 120, 740, 600});
    const WindowHandle hwnd = from_hwnd(window.hwnd());
    ASSERT_NE(hwnd, 0u);

    EXPECT_EQ(windows().find_window(kTitle), hwnd);
    EXPECT_EQ(windows().find_window("Kestrow 窗口测试"), 0u) << "a prefix is not the title";
    EXPECT_EQ(windows().find_window("KESTROW 窗口测试 — 张三"), 0u) << "titles compare exactly";
    EXPECT_EQ(windows().window_title(hwnd), kTitle);
    EXPECT_EQ(windows().window_class(hwnd), "KestrowTestWindow");
    EXPECT_TRUE(windows().is_window(hwnd));

    const auto listed = windows().enum_top_windows();
    EXPECT_NE(std::find(listed.begin(), listed.end(), TopWindow{hwnd, kTitle}), listed.end());

    EXPECT_EQ(windows().window_rect(hwnd), (Rect{100, 120, 740, 600}));
    RECT client{};
    ASSERT_TRUE(::GetClientRect(window.hwnd(), &client));
    EXPECT_EQ(windows().client_size(hwnd), (Size{client.right, client.bottom}));
    EXPECT_GT(client.right, 0);
    EXPECT_LT(client.right, 640) << "the client area excludes the frame";

    POINT origin{0, 0};
    ASSERT_TRUE(::ClientToScreen(window.hwnd(), &origin));
    EXPECT_EQ(windows().client_to_screen(hwnd, {5, 7}), (Point{origin.x + 5, origin.y + 7}));
    EXPECT_EQ(windows().screen_to_client(hwnd, {origin.x + 5, origin.y + 7}), (Point{5, 7}));
}

TEST(Win32Windows, HiddenWindowsAreNotListedButFound) {
    TestWindow window(L"Kestrow hidden window", RECT{50, 50, 300, 300});
    ::ShowWindow(window.hwnd(), SW_HIDE);
    const auto listed = windows().enum_top_windows();
    EXPECT_TRUE(std::none_of(listed.begin(), listed.end(),
                             [&](const TopWindow& w) { return w.hwnd == from_hwnd(window.hwnd()); }));
    // The title search has to reach a hidden window even though the listing leaves it out.
    EXPECT_EQ(windows().find_window("Kestrow hidden window"), from_hwnd(window.hwnd()));
}

TEST(Win32Windows, DeadHandlesGiveNeutralResults) {
    WindowHandle dead = 0;
    {
        TestWindow window(L"Kestrow short-lived window", RECT{50, 50, 300, 300});
        dead = from_hwnd(window.hwnd());
    }
    for (WindowHandle hwnd : {dead, WindowHandle{0}}) {
        EXPECT_FALSE(windows().is_window(hwnd));
        EXPECT_EQ(windows().window_title(hwnd), "");
        EXPECT_EQ(windows().window_class(hwnd), "");
        EXPECT_EQ(windows().window_rect(hwnd), std::nullopt);
        EXPECT_EQ(windows().client_size(hwnd), std::nullopt);
        EXPECT_EQ(windows().client_to_screen(hwnd, {1, 1}), std::nullopt);
        EXPECT_EQ(windows().screen_to_client(hwnd, {1, 1}), std::nullopt);
        EXPECT_EQ(windows().child_window_from_point(hwnd, {1, 1}, 7), 0u);
    }
    EXPECT_EQ(windows().find_window("Kestrow short-lived window"), 0u);
    EXPECT_EQ(windows().find_window(""), 0u);
}

TEST(Win32Windows, ChildWindowFromPointSkipsInvisibleDisabledAndTransparentChildren) {
    // Four squares of 100 pixels stand side by side, so x alone picks the child: 50, 150, 250 and
    // 350 hit children 0 to 3.
    TestWindow window(L"Kestrow children", RECT{100, 100, 700, 500},
                      {{RECT{0, 0, 100, 100}},
                       {RECT{100, 0, 200, 100}, false},
                       {RECT{200, 0, 300, 100}, true, false},
                       {RECT{300, 0, 400, 100}, true, true, true}});
    const WindowHandle parent = from_hwnd(window.hwnd());
    const unsigned skip_all = kCwpSkipInvisible | kCwpSkipDisabled | kCwpSkipTransparent;
    struct Case {
        const char* what;
        Point client;
        unsigned flags;
        WindowHandle expected;
    };
    // A skipped child yields the parent, as does a bare spot such as (50, 250) below the squares.
    // Zero is expected just for a point outside the parent. The disabled square appears twice to
    // show that the flags, not the child's state alone, decide.
    const Case cases[] = {
        {"visible child", {50, 50}, skip_all, from_hwnd(window.child(0))},
        {"invisible child skipped", {150, 50}, skip_all, parent},
        {"disabled child skipped", {250, 50}, skip_all, parent},
        {"disabled child when not skipped", {250, 50}, kCwpSkipInvisible, from_hwnd(window.child(2))},
        {"transparent child skipped", {350, 50}, skip_all, parent},
        {"no child there", {50, 250}, skip_all, parent},
        {"outside the parent", {5000, 5000}, skip_all, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windows().child_window_from_point(parent, c.client, c.flags), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace kestrow::platform
