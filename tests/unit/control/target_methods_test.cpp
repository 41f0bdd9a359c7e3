// Which methods a target is captured and clicked with, each rule in one table: a device
// needs adb, a window cannot use it, and a configured name is parsed once into the
// method the factories build.
#include <gtest/gtest.h>

#include "core/config/document.h"
#include "core/control/target_methods.h"

namespace kestrow {
namespace {

TEST(TargetMethodsRule, OnlyAdbTargetsOfTheListAreDevices) {
    EXPECT_TRUE(is_device_target(WindowTarget{0, "127.0.0.1:5555", "adb", "ADB设备", "127.0.0.1:5555"}));
    EXPECT_FALSE(is_device_target(WindowTarget{0x5001, "卡厄思梦境", "game", "游戏窗口", ""}));
    EXPECT_FALSE(is_device_target(std::nullopt));
}

TEST(TargetMethodsRule, ADeviceNeedsAdbAndAWindowCannotUseIt) {
    struct Case {
        bool device;
        std::optional<std::string> configured;
        std::optional<std::string> remembered;
        const char* fallback;
        std::optional<std::string> switched;
    };
    const std::vector<Case> cases = {
        {true, "postmessage", std::nullopt, "postmessage", "adb"},
        {true, "printwindow", "dxgi", "framepool", "adb"},
        {true, std::nullopt, std::nullopt, "framepool", "adb"},
        {true, "adb", "sendinput", "postmessage", std::nullopt},
        {false, "adb", "sendinput", "postmessage", "sendinput"},
        {false, "adb", std::nullopt, "framepool", "framepool"},
        {false, "printwindow", "dxgi", "framepool", std::nullopt},
        {false, std::nullopt, "dxgi", "framepool", std::nullopt},
        // However the document spells it, adb is adb.
        {true, " ADB ", std::nullopt, "framepool", std::nullopt},
        {false, " Adb", "printwindow", "framepool", "printwindow"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(switched_method(c.device, c.configured, c.remembered, c.fallback), c.switched)
            << "case " << i;
    }
}

TEST(TargetMethodsRule, NamesAreParsedOnceIntoTheirMethods) {
    using input::InputMethod;
    using screencap::CaptureMethod;
    EXPECT_EQ(screencap::parse(" FramePool "),
              (screencap::ChosenCapture{CaptureMethod::FRAMEPOOL, "framepool", true}));
    EXPECT_EQ(screencap::parse(""), (screencap::ChosenCapture{CaptureMethod::FRAMEPOOL, "framepool", true}));
    EXPECT_EQ(screencap::parse(std::optional<std::string>()),
              (screencap::ChosenCapture{CaptureMethod::FRAMEPOOL, "framepool", true}));
    EXPECT_EQ(screencap::parse("AUTO"), (screencap::ChosenCapture{CaptureMethod::AUTO, "auto", true}));
    // A name the factory does not know is the desktop backend's, and keeps its name.
    EXPECT_EQ(screencap::parse("Mirror"), (screencap::ChosenCapture{CaptureMethod::DXGI, "mirror", false}));
    EXPECT_EQ(input::parse(" SendInput"), (input::ChosenInput{InputMethod::SENDINPUT, "sendinput", true}));
    EXPECT_EQ(input::parse(""), (input::ChosenInput{InputMethod::POSTMESSAGE, "postmessage", true}));
    EXPECT_EQ(input::parse("telepathy"), (input::ChosenInput{InputMethod::POSTMESSAGE, "telepathy", false}));
}

TEST(TargetMethodsRule, TheMethodsOfATargetComeFromTheSettingsAndTheTarget) {
    struct Case {
        const char* name;
        bool device;
        Json game;
        const char* capture;
        const char* input;
        bool switched;
    };
    const std::vector<Case> cases = {
        {"a device with window methods",
         true,
         {{"capture_method", "printwindow"}, {"input_backend", "postmessage"}},
         "adb",
         "adb",
         true},
        {"a device with adb methods",
         true,
         {{"capture_method", "adb"}, {"input_backend", "adb"}},
         "adb",
         "adb",
         false},
        {"a window with adb methods and remembered ones",
         false,
         {{"capture_method", "adb"},
          {"input_backend", "adb"},
          {"prev_capture_method", "printwindow"},
          {"prev_input_backend", "sendmessage"}},
         "printwindow",
         "sendmessage",
         true},
        {"a window with adb methods and none remembered",
         false,
         {{"capture_method", "adb"}, {"input_backend", "adb"}},
         "framepool",
         "postmessage",
         true},
        {"a window with window methods",
         false,
         {{"capture_method", " DXGI "}, {"input_backend", "sendinput"}},
         "dxgi",
         "sendinput",
         false},
        {"nothing configured", false, Json::object(), "framepool", "postmessage", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc(Json{{"game", c.game}});
        const TargetMethods methods = methods_for_target(doc, c.device, settings::Reader::Run);
        EXPECT_EQ(methods.capture.name, c.capture);
        EXPECT_EQ(methods.input.name, c.input);
        EXPECT_EQ(methods.switched(), c.switched);
        EXPECT_EQ(capture_for_target(doc, c.device, settings::Reader::DebugGrabber), methods.capture);
    }
}

}  // namespace
}  // namespace kestrow
