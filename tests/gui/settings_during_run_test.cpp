// The Settings page edits the document through its widgets on the UI thread while a
// run on the worker's thread reads the same keys at each use. Built for the tsan
// preset too (label "threaded"): the document's lock must be the only meeting point.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>

#include <memory>

#include "core/config/config_manager.h"
#include "core/engine/automation_worker.h"
#include "core/gui/pages/settings_page.h"
#include "core/gui/widgets/switch_button.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/unit/engine/engine_fakes.h"

namespace kestrow::gui {
namespace {

using test::wait_until;

void type(QLineEdit* box, const QString& text) {
    ASSERT_NE(box, nullptr);
    box->setText(text);
    emit box->editingFinished();
}

TEST(SettingsDuringRun, EditsThroughTheWidgetsWhileTheWorkerReadsTheSameDocument) {
    test::ProgramFolder folder;
    ConfigManager cfg;
    SettingsPage page(cfg);
    QSignalSpy saved(&page, &SettingsPage::saved);

    // A cycle of screens whose actions read what the page writes: the room priority
    // (the map), the codex switch (the codex screen), click points and the wait after
    // every click.
    test::EventLog events;
    test::Script script;
    script.cycle = true;
    test::FakeClock clock(events);
    auto backends = std::make_shared<test::FakeBackends>(events, script, clock);
    test::ScreenKit kit;
    kit.library(*backends, {"main_menu", "room_event", "room_battle", "codex_select", "combat_victory"});
    script.steps.push_back({kit.frame({{"main_menu", {960, 850}}})});
    script.steps.push_back({kit.frame({{"codex_select", {400, 500}}})});
    script.steps.push_back({kit.frame({{"room_battle", {400, 500}}, {"room_event", {900, 500}}})});
    script.steps.push_back({kit.frame({{"combat_victory", {960, 700}}})});
    script.steps.push_back({kit.blank()});

    test::LogCapture logs;
    AutomationWorker worker(cfg.data(), backends,
                            std::shared_ptr<engine::Clock>(&clock, [](engine::Clock*) {}));
    worker.start();

    auto* codex_switch = page.switch_of("codex_use_btn1");
    ASSERT_NE(codex_switch, nullptr);
    const int edits = 60;
    for (int i = 0; i < edits; ++i) {
        type(page.timing_box("post_click_wait"), i % 2 ? QStringLiteral("0.5") : QStringLiteral("1.5"));
        page.room_list()->setCurrentRow(i % 2);
        page.move_room(i % 2 ? -1 : 1);
        codex_switch->click();
        type(page.click_boxes("codex_first")[0], QString::number(400 + i % 3));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(saved.count(), 4 * edits);

    // The run has gone on through the edits and still acts on what it reads.
    EXPECT_TRUE(wait_until([&] { return worker.stats_snapshot().value("battles").toInt() >= 2; }, 120000));
    worker.request_stop();
    ASSERT_TRUE(worker.wait(120000));

    EXPECT_EQ(worker.start_error(), std::nullopt);
    EXPECT_TRUE(logs.contains("=== 运行结束 ==="));
    EXPECT_FALSE(logs.contains("运行错误"));
    const Json on_disk = folder.config();
    EXPECT_EQ(on_disk["click_points"]["codex_first"][0], 400 + (edits - 1) % 3);
    EXPECT_EQ(on_disk["timing"]["post_click_wait"], 0.5);
}

}  // namespace
}  // namespace kestrow::gui
