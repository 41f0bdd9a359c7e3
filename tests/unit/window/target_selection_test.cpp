#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/window/target_selection.h"
#include "core/window/window_utils.h"
#include "tests/support/fake_platform.h"

namespace kestrow {
namespace {

using test::FakeWindow;
using test::ScopedFakePlatform;

// Devices without adb: a provider with the adb key whose list the test sets.
class ScriptedDevices : public WindowProvider {
  public:
    std::string key() const override { return "adb"; }
    std::string label() const override { return "ADB设备"; }
    std::vector<WindowTarget> discover() override {
        ++calls;
        if (fail) throw std::runtime_error("adb exploded");
        std::vector<WindowTarget> result;
        for (const auto& serial : serials)
            result.push_back({0, serial, key(), label(), serial});
        return result;
    }
    std::vector<std::string> serials;
    bool fail = false;
    int calls = 0;
};

class TargetSelectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        devices = std::make_shared<ScriptedDevices>();
        set_providers({std::make_shared<GameWindowProvider>(), devices});
        select_window(std::nullopt);
    }
    void TearDown() override {
        select_window(std::nullopt);
        set_providers({});
    }
    void add(WindowHandle hwnd, const std::string& title, bool visible = true) {
        fake->add_window(FakeWindow{hwnd, title, visible, Rect{0, 0, 100, 100}, Point{0, 0}, Size{100, 100}});
    }
    ScopedFakePlatform fake;
    std::shared_ptr<ScriptedDevices> devices;
};

TEST(WindowTargetTest, DisplayJoinsTitleAndLabelWithAMiddleDot) {
    WindowTarget target{0, "127.0.0.1:5555", "adb", "ADB设备", "127.0.0.1:5555"};
    EXPECT_EQ(target.display(), "127.0.0.1:5555 \u00b7 ADB设备");
}

TEST(GameWindowProviderTest, MatchesKnownTitlesInAnyCaseWithSuffixes) {
    const std::vector<std::pair<std::string, bool>> cases = {{"卡厄思梦境", true},
                                                             {"卡厄思夢境 v1.2", true},
                                                             {"Chaos Zero Nightmare", true},
                                                             {"CHAOS ZERO NIGHTMARE - 1.0", true},
                                                             {"chaos zero nightmare", true},
                                                             {"Chaos Zero", false},
                                                             {"Notepad", false},
                                                             {"", false}};
    for (const auto& [title, expected] : cases)
        EXPECT_EQ(GameWindowProvider::matches(title), expected) << title;
}

TEST_F(TargetSelectionTest, DiscoveryListsGameWindowsThenDevicesWithoutDuplicates) {
    add(1, "Notepad");
    add(2, "Chaos Zero Nightmare");
    add(3, "卡厄思梦境", false);  // invisible: never a candidate
    add(4, "");
    add(5, "Chaos Zero Nightmare");  // identical titles are both listed
    devices->serials = {"emulator-5554", "127.0.0.1:5555", "emulator-5554"};
    const auto targets = discover_windows();
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[0], (WindowTarget{2, "Chaos Zero Nightmare", "game", "游戏窗口", ""}));
    EXPECT_EQ(targets[1].hwnd, 5u);
    EXPECT_EQ(targets[2], (WindowTarget{0, "emulator-5554", "adb", "ADB设备", "emulator-5554"}));
    EXPECT_EQ(targets[3].device_id, "127.0.0.1:5555");
}

TEST_F(TargetSelectionTest, FailingProviderIsSkipped) {
    add(2, "Chaos Zero Nightmare");
    devices->fail = true;
    EXPECT_EQ(discover_windows().size(), 1u);
}

TEST_F(TargetSelectionTest, RegisterProviderKeepsKnownKeysOut) {
    register_provider(std::make_shared<GameWindowProvider>());
    register_provider(std::make_shared<ScriptedDevices>());
    EXPECT_EQ(available_providers().size(), 2u);
}

TEST_F(TargetSelectionTest, LiveSelectionIsReturnedWithoutDiscovery) {
    add(2, "Chaos Zero Nightmare");
    select_window(WindowTarget{2, "an old title", "game", "游戏窗口", ""});
    EXPECT_EQ(resolve_hwnd(), 2u);
    EXPECT_EQ(devices->calls, 0);
}

TEST_F(TargetSelectionTest, RestartedGameIsRelocatedByTitle) {
    add(7, "Chaos Zero Nightmare");
    select_window(WindowTarget{2, "Chaos Zero Nightmare", "game", "游戏窗口", ""});  // 2 is gone
    EXPECT_EQ(resolve_hwnd(), 7u);
    EXPECT_EQ(get_selected()->hwnd, 7u);
}

TEST_F(TargetSelectionTest, SecondPassMatchesTheTitleFromAnyProvider) {
    devices->serials = {"Chaos Zero Nightmare"};  // odd, but the title is the only key of the second pass
    select_window(WindowTarget{2, "Chaos Zero Nightmare", "game", "游戏窗口", ""});
    EXPECT_EQ(resolve_hwnd(), 0u);
    EXPECT_EQ(get_selected()->provider_key, "adb");
}

TEST_F(TargetSelectionTest, LostTitleGivesZeroAndKeepsTheOldRecord) {
    add(7, "卡厄思梦境");
    const WindowTarget old{2, "Chaos Zero Nightmare", "game", "游戏窗口", ""};
    select_window(old);
    EXPECT_EQ(resolve_hwnd(), 0u);
    EXPECT_EQ(get_selected(), old);
}

TEST_F(TargetSelectionTest, TwoIdenticalTitlesRelocateToTheFirst) {
    add(8, "Chaos Zero Nightmare");
    add(9, "Chaos Zero Nightmare");
    select_window(WindowTarget{2, "Chaos Zero Nightmare", "game", "游戏窗口", ""});
    EXPECT_EQ(resolve_hwnd(), 8u);
}

TEST_F(TargetSelectionTest, NothingSelectedAdoptsTheGameWindowFirst) {
    add(2, "Chaos Zero Nightmare");
    devices->serials = {"emulator-5554"};
    EXPECT_EQ(resolve_hwnd(), 2u);
    EXPECT_EQ(get_selected()->provider_key, "game");
    EXPECT_FALSE(get_selected_device());
}

TEST_F(TargetSelectionTest, NothingSelectedAndOnlyADeviceAdoptsTheDevice) {
    devices->serials = {"emulator-5554"};
    EXPECT_EQ(resolve_hwnd(), 0u);
    EXPECT_EQ(get_selected_device(), "emulator-5554");
}

TEST_F(TargetSelectionTest, NothingAtAllGivesZero) {
    EXPECT_EQ(resolve_hwnd(), 0u);
    EXPECT_FALSE(get_selected());
}

TEST_F(TargetSelectionTest, SelectedDeviceIsRefreshedByAFullDiscovery) {
    devices->serials = {"emulator-5554"};
    select_window(WindowTarget{0, "emulator-5554", "adb", "旧标签", "emulator-5554"});
    EXPECT_EQ(resolve_hwnd(), 0u);
    EXPECT_EQ(devices->calls, 1);
    EXPECT_EQ(get_selected()->provider_label, "ADB设备");
    EXPECT_EQ(get_selected_device(), "emulator-5554");
}

TEST_F(TargetSelectionTest, SelectedDeviceNeedsTheAdbKeyAndASerial) {
    select_window(WindowTarget{2, "Chaos Zero Nightmare", "game", "游戏窗口", ""});
    EXPECT_FALSE(get_selected_device());
    select_window(WindowTarget{0, "x", "adb", "ADB设备", ""});
    EXPECT_FALSE(get_selected_device());
    select_window(WindowTarget{0, "x", "adb", "ADB设备", "x"});
    EXPECT_EQ(get_selected_device(), "x");
}

TEST_F(TargetSelectionTest, ReadersSeeWholeRecordsWhileWritersReplaceThem) {
    const WindowTarget a{1, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "game", "游戏窗口", ""};
    const WindowTarget b{0, "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", "adb", "ADB设备",
                         "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            select_window(i % 2 ? a : b);
        stop = true;
    });
    int mixed = 0;
    while (!stop) {
        auto seen = get_selected();
        if (seen && *seen != a && *seen != b) ++mixed;
    }
    writer.join();
    EXPECT_EQ(mixed, 0);
}

TEST_F(TargetSelectionTest, WindowUtilitiesAreNeutralOnFailure) {
    add(2, "Chaos Zero Nightmare");
    EXPECT_EQ(get_window_title(0), "");
    EXPECT_EQ(get_window_title(99), "");
    EXPECT_EQ(get_window_title(2), "Chaos Zero Nightmare");
    EXPECT_EQ(find_window_by_title(""), 0u);
    EXPECT_EQ(find_window_by_title("Chaos Zero Nightmare"), 2u);
    EXPECT_EQ(find_window_by_title("Chaos"), 0u);
    EXPECT_FALSE(is_window(0));
    EXPECT_FALSE(is_window(99));
    EXPECT_TRUE(is_window(2));
}

}  // namespace
}  // namespace kestrow
