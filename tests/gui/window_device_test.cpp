// The window's run on an adb device whatever capture and input methods the Settings
// name: the Run page has the simulated game's device selected, config.json says
// PrintWindow and PostMessage (changed after the device was chosen), and the run
// started from the window captures and taps through adb.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "core/adb/adb_client.h"
#include "core/config/document.h"
#include "core/gui/main_window.h"
#include "core/gui/pages/home_page.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/fake_platform.h"
#include "tests/support/log_capture.h"
#include "tests/support/simulated_device.h"

#include <QPushButton>

namespace kestrow::gui {
namespace {

int taps(const std::filesystem::path& event_log) {
    int n = 0;
    for (const auto& e : test::read_events(event_log))
        if (e.value("event", "") == "tap") ++n;
    return n;
}

void set_window_methods(const std::filesystem::path& config_path) {
    nlohmann::ordered_json config;
    {
        std::ifstream in(config_path);
        config = nlohmann::ordered_json::parse(in);
    }
    config["game"]["capture_method"] = "printwindow";
    config["game"]["input_backend"] = "postmessage";
    std::ofstream(config_path) << config.dump(2);
}

TEST(WindowOnADevice, CapturesAndTapsThroughAdbWhateverTheSettingsSay) {
    auto previous = platform::install(std::make_shared<test::FakePlatform>());
    {
        const auto event_log = std::filesystem::temp_directory_path() /
                               ("kestrow_window_device_" + std::to_string(::getpid()) + ".jsonl");
        test::SimulatedDevice sim(event_log, {"--floors", "1", "--advance-seconds", "1"});
        ASSERT_FALSE(sim.serial().empty()) << sim.banner();
        // The window's adb commands go to the test's private server.
        qputenv("ANDROID_ADB_SERVER_PORT", sim.env().value("ANDROID_ADB_SERVER_PORT").toUtf8());
        ASSERT_TRUE(adb::run({"connect", sim.serial()}, {}, 10));

        test::ProgramFolder folder(Json::object(), {test::device(sim.serial())});
        ASSERT_TRUE(test::export_program_folder(folder.path()));
        {
            MainWindow window;
            // The Run page chose the device and switched the methods to adb; the Settings
            // (here: the file) named window methods afterwards.
            ASSERT_TRUE(get_selected_device());
            set_window_methods(folder.path() / "config.json");

            test::LogCapture logs;
            window.start_run();
            EXPECT_TRUE(test::wait_until([&] { return taps(event_log) >= 3; }, 120000))
                << "no tap reached the device";
            window.stop_run();
            EXPECT_TRUE(test::wait_until([&] { return window.home()->start_button()->isEnabled(); }, 30000));
            EXPECT_TRUE(logs.contains("INFO 锁定 ADB 设备: " + sim.serial() + " 捕获方式=adb"));
            EXPECT_TRUE(
                logs.contains("本次运行的截屏/点击方式为 adb/adb（设置中为 printwindow/postmessage）"));
            EXPECT_FALSE(logs.contains("未选择目标窗口"));
            EXPECT_FALSE(logs.contains("截图失败"));
        }
        qunsetenv("ANDROID_ADB_SERVER_PORT");
        std::filesystem::remove(event_log);
    }
    platform::install(previous);
}

}  // namespace
}  // namespace kestrow::gui
