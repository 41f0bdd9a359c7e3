// config.json under faults, with the window's own pages (offscreen): the document
// replaced by a broken one while the window farms the simulated device, and the disk
// full while the Settings page saves. The file on disk is never lost or written over,
// a failed save is never reported as done, and the run goes on with what it had.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>

#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/adb/adb_client.h"
#include "core/config/config_manager.h"
#include "core/config/paths.h"
#include "core/engine/automation_worker.h"
#include "core/gui/main_window.h"
#include "core/gui/pages/debug_page.h"
#include "core/gui/pages/pixel_debug_tab.h"
#include "core/gui/pages/pixel_export.h"
#include "core/gui/pages/settings_page.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/fake_platform.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_harness.h"
#include "tests/support/simulated_device.h"
#include "tests/support/temp_dir.h"

namespace kestrow::test {
namespace {

void type(QLineEdit* box, const QString& text) {
    ASSERT_NE(box, nullptr);
    box->setText(text);
    emit box->editingFinished();
}

// The files of a folder, by name: a save that failed half-way must leave no temporary
// file behind.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What the run's program folder process-wide settings point at, put back afterwards.
class BaseDirFor {
  public:
    explicit BaseDirFor(const std::filesystem::path& dir) { set_base_dir(dir); }
    ~BaseDirFor() {
        set_providers({});
        select_window(std::nullopt);
        set_base_dir({});
    }
};

// A broken document written over config.json while a run farms. Every reload after
// that refuses it (a Debug capture, the next start), no save writes over it (a Settings
// edit), and the run goes on with the document it started with.
TEST(ConfigFaults, BrokenDocumentDuringARunIsRefusedAndNeverOverwritten) {
    TempDir program;
    ASSERT_TRUE(export_program_folder(
        program.path(), [](nlohmann::ordered_json& config) { config["timing"]["post_click_wait"] = 0.3; }));
    const auto events = program / "events.jsonl";
    SimulatedDevice device(events,
                           {"--floors", "1", "--advance-seconds", "1", "--transition-seconds", "0.3"});
    ASSERT_FALSE(device.serial().empty()) << device.banner();
    // This process's adb commands go to the device's private server.
    qputenv("ANDROID_ADB_SERVER_PORT", device.env().value("ANDROID_ADB_SERVER_PORT").toUtf8());
    struct UnsetPort {
        ~UnsetPort() { qunsetenv("ANDROID_ADB_SERVER_PORT"); }
    } unset_port;
    adb::run({"connect", device.serial()});
    ASSERT_TRUE(wait_until(
        [&] {
            const auto listed = adb::list_devices();
            return std::find(listed.begin(), listed.end(), device.serial()) != listed.end();
        },
        20000));

    BaseDirFor base(program.path());
    auto provider = std::make_shared<ListProvider>("adb");
    provider->targets = {test::device(device.serial())};
    set_providers({provider});

    // The window's hotkeys and keep-awake guard on the recording fake: the run is a
    // device's, and on the real display the window's global F6/F8/F9 would take the keys
    // another test sends to its own window.
    ScopedFakePlatform desktop;
    gui::MainWindow window;
    LogCapture logs;  // after the window, whose logging replaces every sink
    window.start_run();
    ASSERT_NE(window.worker(), nullptr);
    ASSERT_TRUE(wait_until([&] { return tally(events).hits >= 1; }, 90000)) << "the run never tapped";

    const std::string broken = "{\n  \"game\": {\n    \"capture_method\": \"adb\",,\n";
    {
        std::ofstream out(program / "config.json", std::ios::binary | std::ios::trunc);
        out << broken;
    }
    const GameTally at_break = tally(events);

    // A Debug capture reloads first, and does not go on.
    window.debug()->pixel_tab()->capture();
    EXPECT_TRUE(logs.contains("调试像素点: 配置载入失败，未捕获")) << "the reload was not refused";
    EXPECT_TRUE(logs.contains("config.json: line 3, column ")) << "the error does not say where";
    // An edit on the Settings page is kept in memory, not saved over the operator's file.
    QSignalSpy saved(window.settings(), &gui::SettingsPage::saved);
    type(window.settings()->timing_box("post_click_wait"), QStringLiteral("0.4"));
    EXPECT_EQ(saved.count(), 0);
    EXPECT_TRUE(logs.contains("not saved, the file is left as it is"));
    EXPECT_FALSE(logs.contains("配置已自动保存"));

    // The run farms on through several screens.
    ASSERT_TRUE(wait_until(
        [&] {
            const GameTally now = tally(events);
            return now.hits >= at_break.hits + 3 && now.transitions >= at_break.transitions + 3;
        },
        90000))
        << "the run did not go on";
    window.stop_run();
    ASSERT_TRUE(wait_until([&] { return !window.worker()->isRunning(); }, 30000));

    // The next start reloads, is refused, and starts nothing.
    const quint64 serial = window.worker_serial();
    window.start_run();
    EXPECT_EQ(window.worker_serial(), serial);
    EXPECT_EQ(logs.count("=== 开始运行"), 1u);
    EXPECT_EQ(logs.count("运行错误"), 0u);

    EXPECT_EQ(read_text(program / "config.json"), broken);
    const auto names = names_in(program.path());
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.starts_with("config.json"); }),
              1);
}

// The disk is full when a Settings edit is saved: the old file stays whole, the edit is
// reported as an ERROR and not as saved. Once there is room again, the next edit saves.
TEST(ConfigFaults, DiskFullWhileSavingKeepsTheOldFileAndReportsTheFailure) {
    TempDir base;
    const auto disk = base / "disk";
    std::filesystem::create_directories(disk);
    ScopedMount small(disk, "size=64k");
    if (!small.mounted()) GTEST_SKIP() << small.why_not();
    const auto path = disk / "config.json";
    {
        std::ofstream out(path, std::ios::binary);
        out << default_config_text();
    }
    const std::string before = read_text(path);
    ASSERT_FALSE(before.empty());
    BaseDirFor base_dir(disk);

    ConfigManager cfg(path);
    ASSERT_FALSE(cfg.last_error()) << cfg.last_error()->message;
    gui::SettingsPage page(cfg);
    QSignalSpy saved(&page, &gui::SettingsPage::saved);
    LogCapture logs;

    fill(disk / "filler");

    type(page.timing_box("post_click_wait"), QStringLiteral("0.7"));
    EXPECT_EQ(saved.count(), 0) << "a failed save was reported as done";
    EXPECT_FALSE(logs.contains("配置已自动保存"));
    EXPECT_EQ(logs.count("ERROR "), 1u);
    EXPECT_TRUE(logs.contains(path_to_utf8(path))) << "the error does not name the file";
    EXPECT_EQ(read_text(path), before) << "the old file did not stay whole";
    EXPECT_EQ(names_in(disk), (std::vector<std::string>{"config.json", "filler"}));

    // The Debug page's export on the same full disk: the earlier rules stay whole.
    const auto rules = disk / "pixel_debugger.json";
    std::filesystem::remove(disk / "filler");
    ASSERT_TRUE(gui::export_pixel_rule(rules, "main_menu", {{0.5, 0.5, {1, 2, 3}}}).written);
    const std::string rules_before = read_text(rules);
    fill(disk / "filler");
    const auto full = gui::export_pixel_rule(rules, "main_menu", {{0.25, 0.25, {4, 5, 6}}});
    EXPECT_FALSE(full.written) << "a failed export was reported as done";
    EXPECT_FALSE(full.error.empty());
    EXPECT_EQ(read_text(rules), rules_before) << "the earlier rules did not stay whole";
    EXPECT_EQ(names_in(disk), (std::vector<std::string>{"config.json", "filler", "pixel_debugger.json"}));

    std::filesystem::remove(disk / "filler");
    type(page.timing_box("post_click_wait"), QStringLiteral("0.8"));
    EXPECT_EQ(saved.count(), 1);
    EXPECT_TRUE(logs.contains("配置已自动保存"));
    const auto after = nlohmann::json::parse(read_text(path), nullptr, false);
    ASSERT_FALSE(after.is_discarded());
    EXPECT_EQ(after["timing"]["post_click_wait"], 0.8);
}

}  // namespace
}  // namespace kestrow::test
