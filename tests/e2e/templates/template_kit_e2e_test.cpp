// From a program folder with no template to farming runs, with the template kit alone.
// The simulated game plays the player's game: its frames are the captures, and the
// rectangles come from its own scene description. Every picture is made through the
// kit (kestrow-cli templates add, and the Debug page's tab on an X server of the
// test's own for the main menu's); the library check passes on frames labelled from
// the game; then runs are farmed on the device path and on the window path without a
// stray tap. The tab also flags a crop found on two screens and restores a replaced
// picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest/QTest>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "core/config/config_manager.h"
#include "core/config/paths.h"
#include "core/gui/pages/clickable_image_view.h"
#include "core/gui/pages/debug_page.h"
#include "core/gui/pages/templates_tab.h"
#include "core/matcher/image_io.h"
#include "tests/support/run_harness.h"
#include "tests/support/simulated_device.h"
#include "tests/support/temp_dir.h"
#include "tools/gamesim/exporter.h"
#include "tools/gamesim/scene_catalog.h"
#include "tools/gamesim/scene_renderer.h"

namespace kestrow::test {
namespace {

QString g_display;  // the test's own X server
const char* const kTitle = "Chaos Zero Nightmare — simulator";

QString q(const std::filesystem::path& p) {
    return QString::fromStdString(path_to_utf8(p));
}

struct CliResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

CliResult cli(const std::filesystem::path& base, const QStringList& args, int wait_ms = 120000,
              const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program_dir() + "/kestrow-cli", QStringList{"--base", q(base)} + args);
    CliResult r;
    if (!p.waitForFinished(wait_ms)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = "timed out";
        return r;
    }
    r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

bool wait_until(const std::function<bool()>& done, int timeout_ms = 60000) {
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QTest::qWait(20);
    }
    return true;
}

// A point of the view that shows frame pixel `px`, or the nearest one the view's scale allows.
QPoint view_point(const gui::ClickableImageView& view, QPoint px) {
    const QRect r =
        gui::ClickableImageView::compute_draw_rect(view.size(), QSize(view.frame().cols, view.frame().rows));
    const double s = static_cast<double>(r.width()) / view.frame().cols;
    const QPoint guess(r.left() + static_cast<int>(px.x() * s), r.top() + static_cast<int>(px.y() * s));
    QPoint best = guess;
    int best_error = 1 << 30;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            const QPoint at = guess + QPoint(dx, dy);
            const auto hit = view.frame_pixel(at, false);
            if (!hit) continue;
            const int error = std::abs(hit->x() - px.x()) + std::abs(hit->y() - px.y());
            if (error < best_error) best_error = error, best = at;
        }
    return best;
}

// Drags `rect` (frame pixels) on the view with the mouse, as the player does.
void drag(gui::ClickableImageView& view, const cv::Rect& rect) {
    const QPoint from = view_point(view, {rect.x, rect.y});
    const QPoint to = view_point(view, {rect.x + rect.width - 1, rect.y + rect.height - 1});
    QTest::mousePress(&view, Qt::LeftButton, {}, from);
    QTest::mouseMove(&view, (from + to) / 2);
    QTest::mouseMove(&view, to);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
}

std::string read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct SceneCrop {
    std::string scene;
    std::string name;
    cv::Rect rect;
};

// The program folder the kit makes, built once for the suite.
class KitFolder {
  public:
    static KitFolder& get() {
        static KitFolder folder;
        return folder;
    }
    TempDir dir;
    std::filesystem::path base = dir / "玩家 程序";
    std::vector<SceneCrop> crops;
    std::map<std::string, std::string> scene_state;
    bool made = false;
    std::string problems;

    std::filesystem::path shot(const std::string& scene) const { return dir / "shots" / (scene + ".png"); }
    std::filesystem::path picture(const std::string& name) const {
        return base / "templates" / gamesim::kProfile / (name + ".png");
    }

  private:
    KitFolder() {
        std::filesystem::create_directories(base);
        // The settings and pixel rules come as the player writes them; no picture does.
        const auto cfg = gamesim::simulation_config();
        dir.write("玩家 程序/config.json", cfg.dump(2));
        dir.write(std::string("玩家 程序/templates/templates_colors/") + gamesim::kProfile + ".json",
                  gamesim::simulation_pixel_rules().dump(2));
        std::set<std::string> names;
        for (const auto& id : gamesim::scene_ids()) {
            const auto scene = gamesim::build_scene(id, gamesim::showcase_view());
            scene_state[id] = scene.state;
            std::filesystem::create_directories(dir / "shots");
            if (!imwrite_unicode(shot(id), gamesim::render_scene(scene)))
                problems += "cannot write " + id + "\n";
            for (const auto& c : scene.crops)
                if (names.insert(c.name).second) crops.push_back({id, c.name, c.rect});
        }
    }
};

class TemplateKitEndToEnd : public ::testing::Test {
  protected:
    KitFolder& kit = KitFolder::get();
};

// Step 1: the command line labels the game's frames into the library and cuts every
// picture but one; the tab cuts the main menu's; the check then passes.
TEST_F(TemplateKitEndToEnd, TheKitMakesEveryPictureFromAnEmptyFolder) {
    ASSERT_TRUE(kit.problems.empty()) << kit.problems;
    ASSERT_FALSE(std::filesystem::exists(kit.base / "templates" / gamesim::kProfile));
    auto status = cli(kit.base, {"templates", "status", "--json"});
    ASSERT_EQ(status.exit_code, 0) << status.err;
    const auto before = nlohmann::json::parse(status.out);
    EXPECT_EQ(before["present"], 0);
    EXPECT_EQ(before["total"], 77);

    for (const auto& [scene, state] : kit.scene_state) {
        const auto r =
            cli(kit.base, {"templates", "label", q(kit.shot(scene)), QString::fromStdString(state)});
        ASSERT_EQ(r.exit_code, 0) << scene << ": " << r.err;
    }
    for (const auto& c : kit.crops) {
        if (c.name == "main_menu") continue;  // the tab makes this one
        const QString rect =
            QStringLiteral("%1,%2,%3,%4").arg(c.rect.x).arg(c.rect.y).arg(c.rect.width).arg(c.rect.height);
        const auto r = cli(kit.base, {"templates", "add", QString::fromStdString(c.name), "--from",
                                      q(kit.shot(c.scene)), "--rect", rect});
        ASSERT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
        const cv::Mat saved = imread_unicode(kit.picture(c.name));
        const cv::Mat expected = imread_unicode(kit.shot(c.scene))(c.rect);
        ASSERT_EQ(saved.size(), expected.size()) << c.name;
        EXPECT_EQ(cv::norm(saved, expected, cv::NORM_INF), 0) << c.name;
    }

    // The tab, on the X server: open the frame, pick the row, drag the rectangle, save.
    set_base_dir(kit.base);
    ConfigManager cfg;
    gui::DebugPage page(cfg);
    page.resize(1900, 1000);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.findChild<QTabWidget*>("debugTabs")->setCurrentWidget(page.templates_tab());
    gui::TemplatesTab& tab = *page.templates_tab();
    ASSERT_TRUE(wait_until([&] { return !tab.busy(); }));
    EXPECT_EQ(tab.count_label()->text(), QStringLiteral("已有 %1/77").arg(kit.crops.size() - 1));

    const auto menu =
        std::find_if(kit.crops.begin(), kit.crops.end(), [](auto& c) { return c.name == "main_menu"; });
    ASSERT_NE(menu, kit.crops.end());
    ASSERT_TRUE(tab.open_frame_file(q(kit.shot(menu->scene))));
    tab.select_name("main_menu");
    drag(*tab.image_view(), menu->rect);
    const auto& sel = tab.image_view()->selection();
    ASSERT_TRUE(sel);
    // The view shows the frame scaled down: a drag lands within a few frame pixels.
    const int slack =
        1 + static_cast<int>(std::ceil(
                static_cast<double>(tab.image_view()->frame().cols) /
                gui::ClickableImageView::compute_draw_rect(tab.image_view()->size(), {1920, 1080}).width()));
    EXPECT_NEAR(sel->x(), menu->rect.x, slack);
    EXPECT_NEAR(sel->y(), menu->rect.y, slack);
    EXPECT_NEAR(sel->width(), menu->rect.width, 2 * slack);
    EXPECT_NEAR(sel->height(), menu->rect.height, 2 * slack);
    ASSERT_FALSE(tab.preview()->pixmap().isNull());
    EXPECT_EQ(tab.preview()->pixmap().size(), sel->size()) << "the preview is at 1:1";
    ASSERT_TRUE(wait_until([&] { return !tab.busy(); }));
    EXPECT_TRUE(tab.test_view()->toPlainText().contains(QStringLiteral("当前画面: 1.000")))
        << tab.test_view()->toPlainText().toStdString();
    ASSERT_TRUE(tab.save_button()->isEnabled());
    QTest::mouseClick(tab.save_button(), Qt::LeftButton);
    ASSERT_TRUE(std::filesystem::exists(kit.picture("main_menu")))
        << tab.result_label()->text().toStdString();
    ASSERT_TRUE(wait_until([&] { return !tab.busy() && tab.count_label()->text().startsWith("已有"); }));
    EXPECT_EQ(tab.count_label()->text(), QStringLiteral("已有 %1/77").arg(kit.crops.size()));
    page.close();

    status = cli(kit.base, {"templates", "status", "--json"});
    const auto after = nlohmann::json::parse(status.out);
    EXPECT_EQ(after["present"], kit.crops.size());
    for (const auto& row : after["templates"])
        EXPECT_NE(row["status"], "found_elsewhere") << row.dump();

    const auto check = cli(kit.base, {"templates", "check"});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    EXPECT_NE(check.out.find(std::to_string(kit.scene_state.size()) + " frames, 0 detected wrong"),
              std::string::npos)
        << check.out;
    kit.made = true;
}

// The tab flags a crop found on two screens, and one click restores a replaced picture.
TEST_F(TemplateKitEndToEnd, TheTabFlagsACropOfTwoScreensAndRestoresAReplacedPicture) {
    ASSERT_TRUE(kit.made) << "the folder was not made";
    TempDir scratch;
    std::filesystem::copy(kit.base, scratch.path() / "p", std::filesystem::copy_options::recursive);
    const auto base = scratch.path() / "p";
    set_base_dir(base);
    ConfigManager cfg;
    gui::DebugPage page(cfg);
    page.resize(1900, 1000);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    gui::TemplatesTab& tab = *page.templates_tab();
    ASSERT_TRUE(wait_until([&] { return !tab.busy(); }));

    // A bit of the battle screens' shared background, as the first row's picture: it
    // decides both battle screens.
    ASSERT_TRUE(tab.open_frame_file(q(kit.shot("combat"))));
    tab.select_name("retreat");
    drag(*tab.image_view(), {20, 1000, 60, 40});
    ASSERT_TRUE(wait_until([&] { return !tab.busy(); }));
    const QString warned = tab.test_view()->toPlainText();
    EXPECT_TRUE(warned.contains(QStringLiteral("会把其他界面的样本识别错: combat/"))) << warned.toStdString();
    EXPECT_TRUE(warned.contains(QStringLiteral("会把其他界面的样本识别错: combat_without_auto/")))
        << warned.toStdString();
    EXPECT_TRUE(warned.contains(QStringLiteral("combat → retreat_btn"))) << warned.toStdString();
    QTest::mouseClick(tab.save_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return !tab.busy() && tab.count_label()->text().startsWith("已有"); }));
    const auto& rows = tab.rows();
    const auto retreat =
        std::find_if(rows.begin(), rows.end(), [](auto& r) { return r.entry->name == "retreat"; });
    ASSERT_NE(retreat, rows.end());
    EXPECT_EQ(retreat->status, TemplateStatus::FoundElsewhere);
    EXPECT_EQ(retreat->elsewhere.size(), 2u);
    EXPECT_TRUE(tab.table()->item(0, 1)->text().startsWith(QStringLiteral("在其他界面的样本上也找到")));
    EXPECT_NE(cli(base, {"templates", "check"}).exit_code, 0) << "the check fails on the misdetected frames";
    ASSERT_TRUE(tab.undo_button()->isEnabled());
    QTest::mouseClick(tab.undo_button(), Qt::LeftButton);
    EXPECT_FALSE(std::filesystem::exists(base / "templates" / gamesim::kProfile / "retreat.png"));

    // A bad crop over the main menu's picture, then undone.
    const auto menu_png = base / "templates" / gamesim::kProfile / "main_menu.png";
    const std::string original = read_bytes(menu_png);
    ASSERT_TRUE(tab.open_frame_file(q(kit.shot("map_screen"))));
    tab.select_name("main_menu");
    drag(*tab.image_view(), {100, 100, 200, 100});
    QTest::mouseClick(tab.save_button(), Qt::LeftButton);
    const auto kept = base / "replaced_templates" / gamesim::kProfile / "main_menu.png";
    ASSERT_TRUE(std::filesystem::exists(kept));
    EXPECT_EQ(read_bytes(kept), original);
    EXPECT_NE(read_bytes(menu_png), original);
    EXPECT_TRUE(tab.result_label()->text().contains(QStringLiteral("原图已保留在")))
        << tab.result_label()->text().toStdString();
    QTest::mouseClick(tab.undo_button(), Qt::LeftButton);
    EXPECT_EQ(read_bytes(menu_png), original) << "the replaced picture is back";
    EXPECT_FALSE(std::filesystem::exists(kept));
    ASSERT_TRUE(wait_until([&] { return !tab.busy(); }));
    EXPECT_EQ(cli(base, {"templates", "check"}).exit_code, 0);
    page.close();
}

// A copy of the kit's folder for one farming run, with `edit` applied to its settings.
std::filesystem::path farm_folder(const TempDir& dir, const std::function<void(nlohmann::json&)>& edit) {
    const auto base = dir / "farm";
    std::filesystem::copy(KitFolder::get().base, base, std::filesystem::copy_options::recursive);
    std::ifstream in(base / "config.json");
    auto cfg = nlohmann::json::parse(in);
    in.close();
    edit(cfg);
    std::ofstream(base / "config.json", std::ios::trunc) << cfg.dump(2);
    return base;
}

// The journal the run left: each frame with its metadata.
void expect_journal(const std::filesystem::path& base) {
    int frames = 0;
    std::set<std::string> states;
    for (const auto& e : std::filesystem::directory_iterator(base / "journal")) {
        if (e.path().extension() != ".json") continue;
        std::ifstream in(e.path());
        const auto meta = nlohmann::json::parse(in);
        EXPECT_TRUE(std::filesystem::exists(base / "journal" / meta["frame"].get<std::string>()));
        states.insert(meta["state"].get<std::string>());
        ++frames;
    }
    EXPECT_GE(frames, 5);
    EXPECT_TRUE(states.count("main_menu"));
    std::printf("journal: %d frames of %zu states\n", frames, states.size());
}

TEST_F(TemplateKitEndToEnd, ThePicturesFarmCompleteRunsOnTheDevicePath) {
    ASSERT_TRUE(kit.made) << "the folder was not made";
    TempDir dir;
    const auto base = farm_folder(dir, [](nlohmann::json& cfg) { cfg["timing"]["post_click_wait"] = 0.3; });
    const auto event_log = dir / "events.jsonl";
    SimulatedDevice device(event_log,
                           {"--floors", "1", "--advance-seconds", "1", "--transition-seconds", "1"});
    ASSERT_FALSE(device.serial().empty()) << device.banner();
    const auto run = cli(base,
                         {"run", "--device", QString::fromStdString(device.serial()), "--max-runs", "2",
                          "--seconds", "600", "--json"},
                         660 * 1000, device.env());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto counters = nlohmann::json::parse(run.out);
    EXPECT_EQ(counters["runs"], 2) << run.out;
    EXPECT_EQ(run.err.find("运行错误"), std::string::npos) << run.err;
    const TapReport taps = judge_taps(read_events(event_log));
    EXPECT_EQ(taps.strays, 0) << taps.stray_lines;
    EXPECT_GE(taps.back_to_menu, 2) << "complete runs";
    EXPECT_EQ(counters["runs"], taps.game_counters["runs"]);
    std::printf("device path: %d taps, %d absorbed, %d strays\n", taps.taps, taps.absorbed, taps.strays);
    expect_journal(base);
}

TEST_F(TemplateKitEndToEnd, ThePicturesFarmACompleteRunOnTheWindowPath) {
    ASSERT_TRUE(kit.made) << "the folder was not made";
    TempDir dir;
    const auto base = farm_folder(dir, [](nlohmann::json& cfg) {
        cfg["timing"]["post_click_wait"] = 1.0;
        cfg["game"]["capture_method"] = "framepool";
        cfg["game"]["input_backend"] = "postmessage";
    });
    const auto event_log = dir / "events.jsonl";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", g_display);
    env.remove("QT_QPA_PLATFORM");
    Simulator game({"--window", "--no-adb", "--floors", "1", "--advance-seconds", "1", "--transition-seconds",
                    "1", "--event-log", q(event_log)},
                   env, "shown");
    ASSERT_TRUE(game.ready()) << game.said();
    const auto run = cli(base, {"run", "--window", kTitle, "--max-runs", "1", "--seconds", "600", "--json"},
                         660 * 1000, env);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto counters = nlohmann::json::parse(run.out);
    EXPECT_EQ(counters["runs"], 1) << run.out;
    EXPECT_NE(run.err.find("锁定游戏窗口"), std::string::npos) << run.err;
    const TapReport taps = judge_taps(read_events(event_log));
    EXPECT_EQ(taps.strays, 0) << taps.stray_lines;
    EXPECT_GE(taps.back_to_menu, 1) << "a complete run";
    std::printf("window path: %d taps, %d absorbed, %d strays\n", taps.taps, taps.absorbed, taps.strays);
    expect_journal(base);
}

}  // namespace
}  // namespace kestrow::test

// The suite's main: an X server of its own first, then the one application on it.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    kestrow::test::PrivateXServer x;
    if (!x.start()) {
        std::fprintf(stderr, "no X server: %s\n", x.said().c_str());
        return 1;
    }
    kestrow::test::g_display = x.display();
    qputenv("DISPLAY", x.display().toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int status = 0;
    {
        QApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    return status;
}
