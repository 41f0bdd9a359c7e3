// The Settings page's save rules, one row per case: what the document held, what the
// operator did, and what the document holds afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest/QTest>

#include "core/config/config_manager.h"
#include "core/config/method_name.h"
#include "core/engine/season_reroll.h"
#include "core/gui/pages/home_page.h"
#include "core/gui/pages/number_box.h"
#include "core/gui/pages/settings_page.h"
#include "core/gui/pages/settings_values.h"
#include "core/gui/widgets/switch_button.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/log_capture.h"

namespace kestrow::gui {
namespace {

using test::ProgramFolder;

// setText does not emit editingFinished, so the signal is sent by hand, as if the operator had
// left the box; it is what makes the page save. A failed ASSERT_NE returns from this helper only:
// the calling test is marked failed but carries on with its next line.
void type(QLineEdit* box, const char* text) {
    ASSERT_NE(box, nullptr);
    box->setText(QString::fromUtf8(text));
    emit box->editingFinished();
}

struct SaveCase {
    const char* name;
    Json patch;  // merged into the default document first
    std::function<void(SettingsPage&)> act;
    KeyPath path;
    Json expected;  // null: the key is absent
};

class SaveRules : public testing::TestWithParam<SaveCase> {};

TEST_P(SaveRules, WritesWhatTheRuleSays) {
    const auto& c = GetParam();
    ProgramFolder folder(c.patch);
    ConfigManager cfg;
    SettingsPage page(cfg);
    QSignalSpy saved(&page, &SettingsPage::saved);
    c.act(page);
    Json doc = folder.config();
    const Json* at = &doc;
    // Goes one level down for each key and ends with nullptr at the first missing key or
    // non-object. For timing, screenshot_interval with the second key absent, the first step
    // reaches the timing object and the second clears the pointer. The contains test comes before
    // the lookup because operator[] on a const object requires the key to exist.
    for (const auto& key : c.path) {
        if (!at->is_object() || !at->contains(key)) {
            at = nullptr;
            break;
        }
        at = &(*at)[key];
    }
    // A null expectation asks for a missing key, so a key stored with the value null fails the
    // row. In the other branch a missing key is compared as a null Json, which fails with a
    // message instead of dereferencing the null pointer.
    if (c.expected.is_null())
        EXPECT_EQ(at, nullptr) << (at ? at->dump() : "");
    else
        EXPECT_EQ(at ? *at : Json(), c.expected);
}

const Json kTiming = {{"timing", {{"post_click_wait", 0.5}}}};

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveRules,
    testing::Values(
        SaveCase{"click_point_text_saves_zero", {},
                 [](SettingsPage& p) { type(p.click_boxes("codex_first")[0], "abc"); },
                 {"click_points", "codex_first"}, Json::array({0, 500})},
        SaveCase{"click_point_fraction_cut_toward_zero", {},
                 [](SettingsPage& p) {
                     type(p.click_boxes("codex_first")[0], " 12.9 ");
                     type(p.click_boxes("codex_first")[1], "-3.7");
                 },
                 {"click_points", "codex_first"}, Json::array({12, -3})},
        SaveCase{"click_point_of_three_numbers_saved_as_two",
                 {{"click_points", {{"codex_first", {1, 2, 3}}}}},
                 [](SettingsPage& p) { type(p.click_boxes("codex_first")[0], "7"); },
                 {"click_points", "codex_first"}, Json::array({7, 2})},
        SaveCase{"click_point_of_four_numbers_keeps_four", {},
                 [](SettingsPage& p) { type(p.click_boxes("buff_first_region")[3], "250"); },
                 {"click_points", "buff_first_region"}, Json::array({300, 300, 400, 250})},
        SaveCase{"infinite_coordinate_saves_zero", {},
                 [](SettingsPage& p) { type(p.click_boxes("codex_first")[0], "inf"); },
                 {"click_points", "codex_first"}, Json::array({0, 500})},
        SaveCase{"timing_real_saved", kTiming,
                 [](SettingsPage& p) { type(p.timing_box("post_click_wait"), "0.75"); },
                 {"timing", "post_click_wait"}, 0.75},
        SaveCase{"timing_text_leaves_value", kTiming,
                 [](SettingsPage& p) { type(p.timing_box("post_click_wait"), "fast"); },
                 {"timing", "post_click_wait"}, 0.5},
        SaveCase{"timing_nan_leaves_value", kTiming,
                 [](SettingsPage& p) { type(p.timing_box("post_click_wait"), "nan"); },
                 {"timing", "post_click_wait"}, 0.5},
        SaveCase{"absent_timing_field_stays_absent", {{"timing", {{"screenshot_interval", nullptr}}}},
                 [](SettingsPage& p) { type(p.timing_box("post_click_wait"), "1"); },
                 {"timing", "screenshot_interval"}, nullptr},
        SaveCase{"max_turns_real_leaves_value", {{"combat", {{"max_turns_per_battle", 20}}}},
                 [](SettingsPage& p) { type(p.combat_box("max_turns_per_battle"), "30.0"); },
                 {"combat", "max_turns_per_battle"}, 20},
        SaveCase{"max_turns_whole_saved", {{"combat", {{"max_turns_per_battle", 20}}}},
                 [](SettingsPage& p) { type(p.combat_box("max_turns_per_battle"), "30"); },
                 {"combat", "max_turns_per_battle"}, 30},
        SaveCase{"combat_delay_real_saved", {},
                 [](SettingsPage& p) { type(p.combat_box("card_play_delay"), "1e-1"); },
                 {"combat", "card_play_delay"}, 0.1},
        SaveCase{"exit_keywords_trimmed_and_empties_dropped", {},
                 [](SettingsPage& p) { type(p.ocr_box("exit_keywords"), " ESC , 返回 ,, 关闭 "); },
                 {"ocr", "exit_keywords"}, Json::array({"ESC", "返回", "关闭"})},
        SaveCase{"keyword_kept_as_typed", {},
                 [](SettingsPage& p) { type(p.ocr_box("keyword"), "  攻击 "); },
                 {"ocr", "keyword"}, "  攻击 "},
        SaveCase{"offsets_malformed_pairs_dropped", {},
                 [](SettingsPage& p) { type(p.ocr_box("exit_keyword_offsets"), "0,-20;0,0;5;a,b; +3 , 4 "); },
                 {"ocr", "exit_keyword_offsets"}, Json::array({Json::array({0, -20}), Json::array({0, 0}),
                                                               Json::array({3, 4})})},
        SaveCase{"empty_offsets_give_empty_list", {},
                 [](SettingsPage& p) { type(p.ocr_box("exit_keyword_offsets"), ""); },
                 {"ocr", "exit_keyword_offsets"}, Json::array()},
        SaveCase{"region_by_whole_number_rule", {{"ocr", {{"buff_region", {100, 300, 800, 300}}}}},
                 [](SettingsPage& p) { type(p.region_boxes()[2], "640.8"); },
                 {"ocr", "buff_region"}, Json::array({100, 300, 640, 300})},
        // The keys the page shows are all written, absent ones with what the season
        // reroll uses for them (the default document's profile is the CN server's).
        SaveCase{"missing_ocr_object_created_whole", {{"ocr", nullptr}},
                 [](SettingsPage& p) { type(p.ocr_box("keyword"), ""); },
                 {"ocr"},
                 Json{{"entry_keywords", Json::array({""})}, {"keyword", ""},
                      {"exit_keywords", Json::array({"ESC", "返回", "关闭"})},
                      {"buff_region", {0, 0, 1920, 1080}}, {"buff_ocr_keyword", ""}, {"backend", "windows"},
                      {"exit_keyword_offsets", Json::array()}, {"season_map_seconds", 60}}},
        SaveCase{"dxgi_capture_shows_first_label_and_saves_framepool", {{"game", {{"capture_method", "dxgi"}}}},
                 [](SettingsPage& p) { p.switch_of("game.prevent_lock")->toggle(); },
                 {"game", "capture_method"}, "framepool"},
        SaveCase{"switch_saves_its_state", {},
                 [](SettingsPage& p) { p.switch_of("debug.keep_mouse")->toggle(); },
                 {"debug", "keep_mouse"}, true},
        SaveCase{"combo_change_saves_its_key", {},
                 [](SettingsPage& p) { p.input_combo()->setCurrentText(QStringLiteral("SendInput (前台)")); },
                 {"game", "input_backend"}, "sendinput"},
        SaveCase{"unknown_mode_shows_pc_label", {{"game", {{"mode", "console"}}}},
                 [](SettingsPage& p) { p.ocr_backend_combo()->setCurrentText(QStringLiteral("PaddleOCR (需安装)")); },
                 {"game", "mode"}, "pc"},
        SaveCase{"ocr_label_saves_its_value", {},
                 [](SettingsPage& p) { p.ocr_backend_combo()->setCurrentText(QStringLiteral("PaddleOCR (需安装)")); },
                 {"ocr", "backend"}, "paddle"},
        SaveCase{"unknown_ocr_value_shows_and_saves_the_default", {{"ocr", {{"backend", "tesseract"}}}},
                 [](SettingsPage& p) { p.switch_of("debug.keep_mouse")->toggle(); },
                 {"ocr", "backend"}, "windows"},
        SaveCase{"stuck_seconds_whole_saved", {},
                 [](SettingsPage& p) { type(p.unattended_box("watchdog.stuck_seconds"), " 240 "); },
                 {"watchdog", "stuck_seconds"}, 240},
        SaveCase{"battle_seconds_saved", {},
                 [](SettingsPage& p) { type(p.unattended_box("watchdog.battle_seconds"), "1200"); },
                 {"watchdog", "battle_seconds"}, 1200},
        SaveCase{"max_restarts_whole_saved", {},
                 [](SettingsPage& p) { type(p.unattended_box("watchdog.max_restarts"), " 5 "); },
                 {"watchdog", "max_restarts"}, 5},
        SaveCase{"max_restarts_fraction_leaves_value", {{"watchdog", {{"max_restarts", 2}}}},
                 [](SettingsPage& p) { type(p.unattended_box("watchdog.max_restarts"), "1.5"); },
                 {"watchdog", "max_restarts"}, 2},
        SaveCase{"stuck_seconds_zero_turns_it_off", {},
                 [](SettingsPage& p) { type(p.unattended_box("watchdog.stuck_seconds"), "0"); },
                 {"watchdog", "stuck_seconds"}, 0},
        SaveCase{"stuck_seconds_real_saved", {},
                 [](SettingsPage& p) { type(p.unattended_box("watchdog.stuck_seconds"), "90.5"); },
                 {"watchdog", "stuck_seconds"}, 90.5},
        SaveCase{"stuck_seconds_text_leaves_value", {{"watchdog", {{"stuck_seconds", 300}}}},
                 [](SettingsPage& p) { type(p.unattended_box("watchdog.stuck_seconds"), "soon"); },
                 {"watchdog", "stuck_seconds"}, 300},
        SaveCase{"stuck_seconds_negative_leaves_value", {{"watchdog", {{"stuck_seconds", 300}}}},
                 [](SettingsPage& p) { type(p.unattended_box("watchdog.stuck_seconds"), "-5"); },
                 {"watchdog", "stuck_seconds"}, 300},
        SaveCase{"restart_package_trimmed", {},
                 [](SettingsPage& p) { type(p.unattended_box("watchdog.restart_package"), " com.example.game "); },
                 {"watchdog", "restart_package"}, "com.example.game"},
        SaveCase{"webhook_url_saved", {},
                 [](SettingsPage& p) { type(p.unattended_box("notify.webhook_url"), "https://hooks.example.org/k?t=1"); },
                 {"notify", "webhook_url"}, "https://hooks.example.org/k?t=1"},
        SaveCase{"room_moved_down", {},
                 [](SettingsPage& p) {
                     p.room_list()->setCurrentRow(0);
                     p.move_room(1);
                 },
                 {"room_priority"}, Json::array({"room_rest", "room_event", "room_battle", "room_elite"})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsPage, MovingPastEitherEndSavesNothing) {
    ProgramFolder folder;
    ConfigManager cfg;
    SettingsPage page(cfg);
    QSignalSpy saved(&page, &SettingsPage::saved);
    page.move_room(-1);  // nothing selected
    page.room_list()->setCurrentRow(0);
    page.move_room(-1);
    page.room_list()->setCurrentRow(page.room_list()->count() - 1);
    page.move_room(1);
    EXPECT_EQ(saved.count(), 0);
    // A move that reordered only the list would emit nothing and slip past the count above, so the
    // top row is checked too.
    EXPECT_EQ(page.room_list()->item(0)->text(), QStringLiteral("事件   (room_event)"));
}

TEST(SettingsPage, EverySaveLogsAndEmits) {
    ProgramFolder folder;
    ConfigManager cfg;
    SettingsPage page(cfg);
    QSignalSpy saved(&page, &SettingsPage::saved);
    test::LogCapture log;
    type(page.ocr_box("keyword"), "x");
    type(page.ocr_box("keyword"), "x");  // unchanged text saves too
    EXPECT_EQ(saved.count(), 2);
    EXPECT_EQ(log.count("DEBUG 配置已自动保存"), 2u);
}

// HomePage has to be built before SettingsPage: its start-up switch puts adb into the shared
// ConfigManager. The connection is made only after both exist, so the ADB labels come from the
// page's construction, not from the signal.
TEST(SettingsPage, AfterTheRunPageSwitchesToADeviceTheCombosFollowWithoutASave) {
    ProgramFolder folder(Json::object(), {test::device("127.0.0.1:5560")});
    ConfigManager cfg;
    HomePage home(cfg);  // start-up discovery switches to adb and saves once
    SettingsPage page(cfg);
    QObject::connect(&home, &HomePage::methodsChanged, &page, &SettingsPage::sync_methods);
    EXPECT_EQ(page.input_combo()->currentText(), QStringLiteral("ADB (安卓设备)"));
    EXPECT_EQ(page.capture_combo()->currentText(), QStringLiteral("ADB (安卓设备截屏)"));
    // Watches the Settings page only. sync_methods changes the combo boxes from code; if that
    // counted as an operator's choice, the page would save in answer to the Run page's switch.
    QSignalSpy saved(&page, &SettingsPage::saved);
    home.set_stats({});
    folder.set_targets({test::game_window(5)});
    home.refresh_windows();
    EXPECT_EQ(page.input_combo()->currentText(), QStringLiteral("PostMessage (后台推荐)"));
    EXPECT_EQ(saved.count(), 0);
}

// Every chooser of a method setting offers the labels of the method's one table, in
// its order; a value without a label shows the label of the key's default.
TEST(SettingsPage, MethodChoosersShowTheMethodTablesLabels) {
    ProgramFolder folder({{"game", {{"capture_method", "dxgi"}, {"input_backend", "bogus"}}},
                          {"ocr", {{"backend", "paddle"}}}});
    ConfigManager cfg;
    SettingsPage page(cfg);
    auto items = [](QComboBox* box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    };
    auto labels = [](const auto& table) {
        QStringList out;
        for (const auto& [value, label] : table.labels())
            out << QString::fromStdString(label);
        return out;
    };
    EXPECT_EQ(items(page.input_combo()), labels(input::INPUT_METHODS));
    EXPECT_EQ(items(page.capture_combo()), labels(screencap::CAPTURE_METHODS));
    EXPECT_EQ(items(page.ocr_backend_combo()), labels(OCR_METHODS));
    EXPECT_EQ(items(page.input_combo()),
              (QStringList{QStringLiteral("SendInput (前台)"), QStringLiteral("SendMessage (后台)"),
                           QStringLiteral("PostMessage (后台推荐)"), QStringLiteral("ADB (安卓设备)")}));
    EXPECT_EQ(page.input_combo()->currentText(), QStringLiteral("PostMessage (后台推荐)"));
    EXPECT_EQ(page.capture_combo()->currentText(), QStringLiteral("FramePool (后台/遮挡可截, 默认)"));
    EXPECT_EQ(page.ocr_backend_combo()->currentText(), QStringLiteral("PaddleOCR (需安装)"));
}

// A document lacking keys the page shows: one switch flipped, and the saved document
// holds what the run would have used for each, not empty values.
struct DefaultsCase {
    // Goes into template_profile and also names the test instance. The entry and exit defaults
    // depend on it, so they are given per row; the keyword default is the same for both rows and
    // stands in the test itself.
    const char* profile;
    Json entry;
    Json exit;
};

class AbsentKeys : public testing::TestWithParam<DefaultsCase> {};

TEST_P(AbsentKeys, FirstSaveWritesTheEffectiveDefaults) {
    const auto& c = GetParam();
    ProgramFolder folder(
        {{"template_profile", c.profile},
         {"ocr", {{"keyword", nullptr}, {"entry_keywords", nullptr}, {"exit_keywords", nullptr}}},
         {"timing", {{"post_click_wait", nullptr}}},
         {"watchdog", nullptr},
         {"notify", nullptr}});
    ConfigManager cfg;
    const Document before(folder.config());
    SettingsPage page(cfg);
    EXPECT_EQ(page.ocr_box("keyword")->text(), QStringLiteral("移除2张所选卡牌"));
    page.switch_of("debug.keep_mouse")->toggle();

    const Json saved = folder.config();
    EXPECT_EQ(saved["ocr"]["keyword"], "移除2张所选卡牌");
    EXPECT_EQ(saved["ocr"]["entry_keywords"], c.entry);
    EXPECT_EQ(saved["ocr"]["exit_keywords"], c.exit);
    EXPECT_EQ(saved["timing"]["post_click_wait"], 1.0);
    EXPECT_EQ(saved["watchdog"], (Json{{"stuck_seconds", 180},
                                       {"battle_seconds", 900},
                                       {"loading_seconds", 300},
                                       {"restart_package", ""},
                                       {"max_restarts", 3}}));
    EXPECT_EQ(saved["notify"], (Json{{"webhook_url", ""},
                                     {"preset", "generic"},
                                     {"events", {"run_ended", "stuck", "target_found"}}}));
    EXPECT_EQ(saved["stop"], (Json{{"max_runs", 0}, {"max_minutes", 0}, {"at", ""}}));
    EXPECT_EQ(saved["schedule"], (Json{{"start_at", ""}}));

    // The season reroll reads the saved document as it read the one without the keys.
    const auto was = read_season_keywords(before);
    const auto now = read_season_keywords(Document(saved));
    EXPECT_EQ(now.target, was.target);
    EXPECT_EQ(now.entry, was.entry);
    EXPECT_EQ(now.exit, was.exit);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, AbsentKeys,
    testing::Values(DefaultsCase{"templates_cn", Json::array({""}), Json::array({"ESC", "返回", "关闭"})},
                    DefaultsCase{"templates_global", Json::array({"M"}), Json::array({"ESC", "退出", "_J"})}),
    [](const auto& info) { return std::string(info.param.profile); });

// The counts are totals since the capture began. Retyping the refused address must not add a
// second warning, and the accepted https address must add none, so the total stays at 1.
TEST(SettingsPage, ARefusedWebhookAddressIsReportedWhenTyped) {
    ProgramFolder folder;
    ConfigManager cfg;
    SettingsPage page(cfg);
    test::LogCapture log;
    type(page.unattended_box("notify.webhook_url"), "ftp://example.org/hook?token=abc");
    type(page.unattended_box("notify.webhook_url"), "ftp://example.org/hook?token=abc");  // reported once
    EXPECT_EQ(log.count("WARNING Webhook 地址无效"), 1u);
    // The query part of a webhook address can carry a credential, so it must not reach the log,
    // not even in the warning about that address.
    EXPECT_FALSE(log.contains("token=abc"));
    type(page.unattended_box("notify.webhook_url"), "https://example.org/hook");
    EXPECT_EQ(log.count("WARNING Webhook 地址无效"), 1u);
}

// A wheel turn over a combo box the operator has not clicked is passed on (the page
// scrolls) and changes no setting; once the box has the focus the wheel changes it as usual.
TEST(SettingsPage, TheWheelChangesOnlyAFocusedComboBox) {
    ProgramFolder folder;
    ConfigManager cfg;
    SettingsPage page(cfg);
    page.resize(700, 300);
    page.show();
    QApplication::setActiveWindow(&page);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QSignalSpy saved(&page, &SettingsPage::saved);
    // Whether the box took the turn; one it does not take goes on to the page.
    auto turn = [](QWidget* w) {
        const QPointF at(10, 10);
        // Wheel angles come in eighths of a degree, so -120 is one 15 degree notch toward the
        // user. A combo box that takes it selects the next entry, which is why the focused box
        // ends at index 1.
        QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &wheel);
        return wheel.isAccepted();
    };
    for (auto* combo :
         {page.mode_combo(), page.input_combo(), page.capture_combo(), page.ocr_backend_combo()}) {
        // Qt's usual policy for a combo box is WheelFocus, under which the turn itself would give
        // the box the focus. StrongFocus takes it by click or Tab only.
        ASSERT_EQ(combo->focusPolicy(), Qt::StrongFocus);
        combo->clearFocus();  // the window gives its first box the focus when shown
        const int before = combo->currentIndex();
        EXPECT_FALSE(turn(combo));
        EXPECT_EQ(combo->currentIndex(), before) << combo->currentText().toStdString();
    }
    EXPECT_EQ(saved.count(), 0);

    auto* combo = page.mode_combo();
    combo->setFocus();
    // Focus may arrive later through the event loop. Without this wait the turn could meet an
    // unfocused box and fail the index check for the wrong reason.
    ASSERT_TRUE(test::wait_until([&] { return combo->hasFocus(); }, 2000));
    turn(combo);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(saved.count(), 1);
}

// Text that is not a number is marked while it is typed; when editing ends the box
// shows what was stored: 0 for a coordinate, the unchanged delay for a delay.
struct NotANumberCase {
    const char* name;
    std::function<QLineEdit*(SettingsPage&)> box;
    const char* typed;
    // Kept apart from stored because the box shows one number while path may lead to a whole
    // array: the region row shows 0 and stores [100, 0, 800, 300].
    const char* shown_after;
    KeyPath path;
    Json stored;
};

class NotANumber : public testing::TestWithParam<NotANumberCase> {};

TEST_P(NotANumber, MarkedThenRestoredToTheStoredValue) {
    const auto& c = GetParam();
    ProgramFolder folder({{"timing", {{"post_click_wait", 0.5}}},
                          {"watchdog", {{"stuck_seconds", 180}}},
                          {"ocr", {{"buff_region", {100, 300, 800, 300}}}}});
    ConfigManager cfg;
    SettingsPage page(cfg);
    QLineEdit* box = c.box(page);
    ASSERT_NE(box, nullptr);
    box->selectAll();
    QTest::keyClicks(box, QString::fromUtf8(c.typed));
    EXPECT_TRUE(marked_invalid(box));
    emit box->editingFinished();
    EXPECT_FALSE(marked_invalid(box));
    EXPECT_EQ(box->text(), QString::fromUtf8(c.shown_after));
    Json doc = folder.config();
    for (const auto& step : c.path)
        doc = doc[step];
    EXPECT_EQ(doc, c.stored);
}

// Invalid means breaking the box's own rule, not merely being unreadable: 30.0 is a number but the
// turn count wants whole digits, and -1 is a number but the seconds may not be negative. The
// coordinate and region rows store 0 in their own slot and leave the neighbours as they were.
INSTANTIATE_TEST_SUITE_P(
    Boxes, NotANumber,
    testing::Values(NotANumberCase{"coordinate",
                                   [](SettingsPage& p) { return p.click_boxes("codex_first")[0]; },
                                   "abc",
                                   "0",
                                   {"click_points", "codex_first"},
                                   Json::array({0, 500})},
                    NotANumberCase{"region",
                                   [](SettingsPage& p) { return p.region_boxes()[1]; },
                                   "x1",
                                   "0",
                                   {"ocr", "buff_region"},
                                   Json::array({100, 0, 800, 300})},
                    NotANumberCase{"delay",
                                   [](SettingsPage& p) { return p.timing_box("post_click_wait"); },
                                   "fast",
                                   "0.5",
                                   {"timing", "post_click_wait"},
                                   0.5},
                    NotANumberCase{"max_turns",
                                   [](SettingsPage& p) { return p.combat_box("max_turns_per_battle"); },
                                   "30.0",
                                   "20",
                                   {"combat", "max_turns_per_battle"},
                                   20},
                    NotANumberCase{"stuck_seconds",
                                   [](SettingsPage& p) { return p.unattended_box("watchdog.stuck_seconds"); },
                                   "-1",
                                   "180",
                                   {"watchdog", "stuck_seconds"},
                                   180}),
    [](const auto& info) { return std::string(info.param.name); });

// A value its reader will refuse is marked where it is typed, with the reason as the
// box's tool tip, and saved as typed; a value the reader takes clears the mark and
// gives the box its own tip back.
struct RefusedCase {
    const char* name;
    std::function<QLineEdit*(SettingsPage&)> box;
    const char* refused;
    const char* why;  // in the tool tip
    const char* taken;
    KeyPath path;  // where the text is saved as typed; empty: saved as parsed
};

class RefusedValues : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedValues, AreMarkedWhereTypedWithTheReason) {
    const auto& c = GetParam();
    ProgramFolder folder;
    ConfigManager cfg;
    SettingsPage page(cfg);
    QLineEdit* box = c.box(page);
    ASSERT_NE(box, nullptr);
    const QString own_tip = box->toolTip();
    EXPECT_FALSE(marked_invalid(box));

    box->selectAll();
    QTest::keyClicks(box, QString::fromUtf8(c.refused));
    EXPECT_TRUE(marked_invalid(box));
    emit box->editingFinished();
    EXPECT_TRUE(marked_invalid(box)) << "the mark stays after the save";
    EXPECT_TRUE(box->toolTip().contains(QString::fromUtf8(c.why))) << box->toolTip().toStdString();
    if (!c.path.empty()) {
        Json doc = folder.config();
        for (const auto& step : c.path)
            doc = doc[step];
        EXPECT_EQ(doc, Json(std::string(c.refused))) << "saved as typed";
    }

    box->selectAll();
    QTest::keyClicks(box, QString::fromUtf8(c.taken));
    emit box->editingFinished();
    EXPECT_FALSE(marked_invalid(box));
    EXPECT_EQ(box->toolTip(), own_tip);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, RefusedValues,
    testing::Values(RefusedCase{"package",
                                [](SettingsPage& p) { return p.unattended_box("watchdog.restart_package"); },
                                "bad package!",
                                "第 4 个字符不是英文字母、数字、下划线或点",
                                "com.example.game",
                                {"watchdog", "restart_package"}},
                    RefusedCase{"webhook",
                                [](SettingsPage& p) { return p.unattended_box("notify.webhook_url"); },
                                "example.org/hook",
                                "只接受 http:// 或 https:// 开头的地址",
                                "https://example.org/hook",
                                {"notify", "webhook_url"}},
                    RefusedCase{"offset_piece",
                                [](SettingsPage& p) { return p.ocr_box("exit_keyword_offsets"); },
                                "0,-20;5",
                                "「5」不是 x,y 整数对",
                                "0,-20;0,0",
                                {}},
                    RefusedCase{"target_keyword",
                                [](SettingsPage& p) { return p.ocr_box("keyword"); },
                                " ",
                                "目标关键词为空",
                                "Lv3",
                                {"ocr", "keyword"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsPage, ARefusedValueInTheDocumentIsMarkedWhenThePageIsBuilt) {
    ProgramFolder folder({{"watchdog", {{"restart_package", "com." + std::string(30000, 'a')}}},
                          {"ocr", {{"buff_region", {100, 300, 0, 300}}}}});
    ConfigManager cfg;
    SettingsPage page(cfg);
    auto* package = page.unattended_box("watchdog.restart_package");
    EXPECT_TRUE(marked_invalid(package));
    EXPECT_TRUE(package->toolTip().contains(QStringLiteral("超过安卓的上限 223")))
        << package->toolTip().toStdString();
    // The region's four boxes are one value: each shows the refusal, and mending the
    // width clears all four.
    for (auto* box : page.region_boxes()) {
        EXPECT_TRUE(marked_invalid(box));
        EXPECT_TRUE(box->toolTip().contains(QStringLiteral("区域的宽和高须大于 0")));
    }
    auto* width = page.region_boxes()[2];
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("800"));
    emit width->editingFinished();
    for (auto* box : page.region_boxes())
        EXPECT_FALSE(marked_invalid(box));
    EXPECT_EQ(folder.config()["ocr"]["buff_region"], Json::array({100, 300, 800, 300}));
}

// A number the readers take is not marked, whether the page shows the stored value or
// the default, or the operator types one; the mark is about the number, not its text.
TEST(SettingsPage, ANumberTheReadersTakeIsNotMarked) {
    ProgramFolder folder(Json{{"watchdog", {{"battle_seconds", 1200}, {"max_restarts", 5}}}});
    ConfigManager cfg;
    SettingsPage page(cfg);
    for (const char* key : {"watchdog.stuck_seconds", "watchdog.battle_seconds", "watchdog.loading_seconds",
                            "watchdog.max_restarts"}) {
        QLineEdit* box = page.unattended_box(key);
        ASSERT_NE(box, nullptr) << key;
        EXPECT_FALSE(marked_invalid(box)) << key << " as built: " << box->toolTip().toStdString();
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("7"));
        emit box->editingFinished();
        EXPECT_FALSE(marked_invalid(box)) << key << " typed: " << box->toolTip().toStdString();
    }
    EXPECT_EQ(folder.config()["watchdog"]["battle_seconds"], Json(7));
}

// The fields no run reads say so instead of promising what they would do; the page
// says where a season reroll must start.
TEST(SettingsPage, SaysPlainlyWhatNoRunReadsAndWhereARerollStarts) {
    ProgramFolder folder;
    ConfigManager cfg;
    SettingsPage page(cfg);
    for (const char* key : {"max_turns_per_battle", "card_play_delay", "target_delay", "end_turn_delay"})
        EXPECT_TRUE(page.combat_box(key)->toolTip().contains(QStringLiteral("游戏自带的自动战斗"))) << key;
    EXPECT_TRUE(
        page.timing_box("state_check_retries")->toolTip().contains(QStringLiteral("不被任何运行读取")));
    EXPECT_FALSE(page.timing_box("post_click_wait")->toolTip().contains(QStringLiteral("不被任何运行读取")));
    EXPECT_TRUE(page.ocr_box("buff_ocr_keyword")->toolTip().contains(QStringLiteral("不被任何运行读取")));
    EXPECT_TRUE(page.mode_combo()->toolTip().contains(QStringLiteral("不影响运行")));
    EXPECT_TRUE(page.region_boxes()[0]->toolTip().contains(QStringLiteral("只在此区域内识别")));
    QStringList notes;
    for (auto* label : page.findChildren<QLabel*>(QStringLiteral("fieldNote")))
        notes << label->text();
    const QString all = notes.join('\n');
    EXPECT_TRUE(all.contains(QStringLiteral("战斗由游戏自带的自动战斗进行"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("须在赛季图的入口画面开始"))) << all.toStdString();
    ASSERT_NE(page.ocr_box("season_map_seconds"), nullptr);
    EXPECT_EQ(page.ocr_box("season_map_seconds")->text(), QStringLiteral("60"));
    type(page.ocr_box("season_map_seconds"), "90");
    EXPECT_EQ(folder.config()["ocr"]["season_map_seconds"], 90);
    type(page.ocr_box("season_map_seconds"), "soon");
    EXPECT_EQ(folder.config()["ocr"]["season_map_seconds"], 90);
}

// A fraction is acceptable in a coordinate box, so 12.9 is not marked while typed. It is cut to 12
// on saving, and the box must then show 12 so that screen and document agree.
TEST(SettingsPage, ANumberBoxShowsTheNumberItStored) {
    ProgramFolder folder;
    ConfigManager cfg;
    SettingsPage page(cfg);
    auto* box = page.click_boxes("codex_first")[0];
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("12.9"));
    EXPECT_FALSE(marked_invalid(box));
    emit box->editingFinished();
    EXPECT_EQ(box->text(), QStringLiteral("12"));
}

// A box's text of any length is read without trouble: 30,000 digits are no real
// number the document can hold and no whole number that fits.
TEST(SettingsValues, AVeryLongTextIsReadInOnePass) {
    const QString digits(30000, QLatin1Char('7'));
    EXPECT_EQ(read_real(digits), std::nullopt);
    EXPECT_EQ(read_whole(digits), std::nullopt);
    EXPECT_EQ(read_real(QStringLiteral("0.") + digits).has_value(), true);
    EXPECT_EQ(to_int(digits + QStringLiteral("x")), 0);
}

TEST(SettingsValues, NumberReading) {
    EXPECT_EQ(read_real(" 1e3 "), 1000.0);
    EXPECT_EQ(read_real(".5"), 0.5);
    EXPECT_FALSE(read_real("0x10"));
    // Beyond the largest double, about 1.8e308, so the result would be infinity; it counts as
    // unreadable rather than as a number.
    EXPECT_FALSE(read_real("1e999"));
    EXPECT_EQ(read_whole(" -7 "), -7);
    // Strict on form: the value is whole, but the decimal point is not allowed. to_int below is
    // more lenient and accepts even an exponent.
    EXPECT_FALSE(read_whole("7.0"));
    EXPECT_EQ(to_int("1e2"), 100);
    // A real keeps its decimal point in the text, so 1.0 and an integer 1 stay distinguishable.
    EXPECT_EQ(value_text(Json(1.0)), QStringLiteral("1.0"));
    EXPECT_EQ(value_text(Json(30)), QStringLiteral("30"));
    EXPECT_EQ(value_text(std::nullopt), QString());
}

}  // namespace
}  // namespace kestrow::gui
