// Choosing raw or PNG screenshots by timing them, on a scripted device with a scripted
// clock: what is timed when, which method wins, and when the timing is done again.
#include <gtest/gtest.h>

#include <map>

#include "core/screencap/screencap_method_chooser.h"
#include "tests/support/log_capture.h"

namespace kestrow {
namespace {

using adb::ScreencapFormat;
using screencap::ScreencapMethodChooser;
using test::LogCapture;

// A device whose screenshots take `ms[format]` of the scripted clock; a format missing
// from `ms` fails.
struct ScriptedDevice {
    double now = 100.0;
    std::map<ScreencapFormat, double> ms;
    std::vector<ScreencapFormat> taken;

    ScreencapMethodChooser chooser() {
        return ScreencapMethodChooser(
            [this](const std::string&, ScreencapFormat format) -> std::optional<Frame> {
                taken.push_back(format);
                auto it = ms.find(format);
                if (it == ms.end()) return std::nullopt;
                now += it->second / 1000.0;
                return Frame(4, 4, CV_8UC3, cv::Scalar(format == ScreencapFormat::Raw ? 1 : 2));
            },
            [this] { return now; });
    }
    std::vector<ScreencapFormat> take_log() { return std::exchange(taken, {}); }
};

constexpr auto P = ScreencapFormat::Png;
constexpr auto R = ScreencapFormat::Raw;

TEST(ScreencapMethodChooserTest, TheFirstIsAPngAndTheSecondTimesBothMethods) {
    struct Case {
        const char* name;
        std::map<ScreencapFormat, double> ms;
        std::optional<ScreencapFormat> chosen;
        std::vector<ScreencapFormat> timed;
    };
    const std::vector<Case> cases = {
        {"raw faster (a network link to a phone that encodes slowly)",
         {{P, 600}, {R, 90}},
         R,
         {P, P, P, R, R, R}},
        {"PNG faster (a slow link)", {{P, 120}, {R, 300}}, P, {P, P, P, R, R, R}},
        {"a tie keeps PNG", {{P, 100}, {R, 100}}, P, {P, P, P, R, R, R}},
        {"a device without raw", {{P, 100}}, P, {P, P, P, R}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScreencapMethodChooser::forget_status();
        ScriptedDevice device{100.0, c.ms, {}};
        auto chooser = device.chooser();
        LogCapture log;
        ASSERT_TRUE(chooser.grab("dev-1"));
        EXPECT_EQ(device.take_log(), std::vector<ScreencapFormat>{P});
        EXPECT_FALSE(chooser.chosen());
        ASSERT_TRUE(chooser.grab("dev-1"));
        EXPECT_EQ(device.take_log(), c.timed);
        EXPECT_EQ(chooser.chosen(), c.chosen);
        EXPECT_EQ(log.count("INFO ADB 截屏方式: "), 1u);
        const auto status = screencap::latest_capture_status();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->serial, "dev-1");
        EXPECT_EQ(status->method, adb::format_name(*c.chosen));
        ASSERT_TRUE(chooser.grab("dev-1"));
        EXPECT_EQ(device.take_log(), std::vector<ScreencapFormat>{*c.chosen});
    }
}

TEST(ScreencapMethodChooserTest, AFailingPngEndsTheTimingWithThatMissAndItIsTimedNextTime) {
    ScriptedDevice device{100.0, {}, {}};
    auto chooser = device.chooser();
    EXPECT_FALSE(chooser.grab("dev-1"));
    EXPECT_FALSE(chooser.grab("dev-1"));
    EXPECT_EQ(device.take_log(), (std::vector<ScreencapFormat>{P, P}));
    device.ms = {{P, 200}, {R, 50}};
    ASSERT_TRUE(chooser.grab("dev-1"));
    EXPECT_EQ(device.take_log(), (std::vector<ScreencapFormat>{P, P, P, R, R, R}));
    EXPECT_EQ(chooser.chosen(), R);
}

TEST(ScreencapMethodChooserTest, FramesThatSlowDownAreTimedAgainAtMostEveryHalfMinute) {
    ScriptedDevice device{100.0, {{P, 300}, {R, 100}}, {}};
    auto chooser = device.chooser();
    chooser.grab("dev-1");
    chooser.grab("dev-1");
    ASSERT_EQ(chooser.chosen(), R);
    device.take_log();
    // The link slows down: raw now costs 900 ms, PNG still 300 ms.
    device.ms[R] = 900;
    device.now += ScreencapMethodChooser::kRemeasureSeconds;
    LogCapture log;
    for (int i = 0; i < ScreencapMethodChooser::kSlowFramesToRemeasure; ++i)
        chooser.grab("dev-1");
    EXPECT_EQ(device.take_log(), (std::vector<ScreencapFormat>(3, R)));
    chooser.grab("dev-1");
    EXPECT_EQ(device.take_log(), (std::vector<ScreencapFormat>{P, P, P, R, R, R}));
    EXPECT_TRUE(log.contains("INFO ADB 截屏变慢"));
    EXPECT_EQ(chooser.chosen(), P);
    // Slow again at once (PNG now 1000 ms): not timed again within the half minute.
    device.ms[P] = 1000;
    for (int i = 0; i < 5; ++i)
        chooser.grab("dev-1");
    EXPECT_EQ(device.take_log(), (std::vector<ScreencapFormat>(5, P)));
}

TEST(ScreencapMethodChooserTest, OneSlowFrameOrOneUnderTheFloorIsNoSlowDown) {
    ScriptedDevice device{100.0, {{P, 300}, {R, 40}}, {}};
    auto chooser = device.chooser();
    chooser.grab("dev-1");
    chooser.grab("dev-1");
    ASSERT_EQ(chooser.chosen(), R);
    device.now += ScreencapMethodChooser::kRemeasureSeconds;
    device.take_log();
    // 3 times slower than timed, but under the 400 ms floor: fine.
    device.ms[R] = 120;
    for (int i = 0; i < 5; ++i)
        chooser.grab("dev-1");
    // One slow frame between good ones.
    for (int i = 0; i < 4; ++i) {
        device.ms[R] = i % 2 == 0 ? 900 : 40;
        chooser.grab("dev-1");
    }
    EXPECT_EQ(device.take_log(), (std::vector<ScreencapFormat>(9, R)));
}

}  // namespace
}  // namespace kestrow
