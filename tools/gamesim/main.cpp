// kestrow-gamesim: a scripted stand-in for the game, reachable as an Android
// device through the real adb and as a desktop window.
#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>

#include "tools/gamesim/adb_device.h"
#include "tools/gamesim/event_log.h"
#include "tools/gamesim/exporter.h"
#include "tools/gamesim/game_host.h"
#include "tools/gamesim/scene_catalog.h"
#include "tools/gamesim/scene_renderer.h"
#include "tools/gamesim/sim_window.h"

namespace {

using namespace kestrow::gamesim;

constexpr const char* kUsage = R"(Usage:
  kestrow-gamesim [options]                 run the game (adb device, window, or both)
  kestrow-gamesim export DIR                write a program folder for Kestrow
  kestrow-gamesim render SCENE OUT.png      one scene as PNG [--device-size WxH]
  kestrow-gamesim scenes                    list the scenes and the state each should be detected as
  kestrow-gamesim crops                     the scene description's template rectangles, as JSON lines

Options:
  --seed N               seed of the run's randomness (rooms, season offers); default 1
  --adb-port N           serve an adb device on 127.0.0.1:N (0: any free port); default 5560
  --no-adb               no adb device
  --device-size WxH      the device's screen size; default 2400x1080
  --window               show the window "Chaos Zero Nightmare — simulator"
  --no-window            no window (the default; runs without a display)
  --window-size WxH      the window's client size; default 1920x1080
  --event-log FILE       JSON lines of taps, transitions and screenshots ("-": standard output)
  --fault KIND[@N|@*]    drop-screencap | stall-screencap | corrupt-png | size-bomb (a
                         header declaring 32768x32768) | endless-screencap, on the N-th
                         screenshot (default the first) or on every one (@*); repeatable
  --floors N             floors per run; default 3
  --advance-seconds S    combat and the settle-done picture move on after S seconds; default 4
  --transition-seconds S a screen change takes S seconds, during which taps are absorbed
                         (neither hits nor strays), as in the game; default 0
  --start SCENE          the first screen; default main_menu
  --freeze-at SCENE      the first time the game shows SCENE it hangs there (the picture
                         stays, taps change nothing) until the app is restarted through
                         adb: "am force-stop com.kestrow.gamesim", then a launch ("monkey
                         -p com.kestrow.gamesim ... 1"), which opens the main menu
  --freeze-spinner       the hung screen shows a turning busy spinner (its picture
                         moves, taps still change nothing)
  --animated-battle S    a battle lasts S seconds (instead of --advance-seconds) and
                         effects move over its screen meanwhile; default 0 (off)
  --buff-script SCRIPT   the season offer's buff texts in simplified | traditional
                         characters, or mixed (each card drawn in either); default simplified
)";

// The only state shared between the signal handler and the event loop: the handler sets it, the
// poll timer reads it.
std::atomic<bool> stop_requested{false};

void request_stop(int) {
    stop_requested = true;
}

// Ctrl+C and SIGTERM end the event loop, so the simulator shuts down in order.
void quit_on_signals(QTimer& poll) {
    // The handler only sets the flag, because Qt calls such as quit() must not run inside a signal
    // handler. The timer below reads the flag within the event loop, so a stop takes effect within
    // about 100 ms. A signal that arrives before the loop runs is not lost: the flag stays set
    // until the first timeout.
    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
    QObject::connect(&poll, &QTimer::timeout, [] {
        if (stop_requested) QCoreApplication::quit();
    });
    poll.start(100);
}

// "WIDTHxHEIGHT", each one to five digits: read by a plain loop, so an argument of
// any length is judged in one pass.
std::optional<cv::Size> parse_size(const QString& text) {
    const std::string s = text.toStdString();
    const auto x = s.find('x');
    if (x == std::string::npos) return std::nullopt;
    auto number = [](std::string_view digits) -> std::optional<int> {
        if (digits.empty() || digits.size() > 5) return std::nullopt;
        int value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    const auto w = number(std::string_view(s).substr(0, x));
    const auto h = number(std::string_view(s).substr(x + 1));
    if (!w || !h || *w < 16 || *h < 16) return std::nullopt;
    return cv::Size(*w, *h);
}

// Returns the status it is given, so a caller can report and leave in one statement. 2 stands for
// a bad command line, 1 for work that failed, such as a file that cannot be written or a port that
// cannot be opened.
int fail(const std::string& message, int status = 2) {
    std::cerr << "kestrow-gamesim: " << message << "\n";
    return status;
}

int cmd_export(const QStringList& args) {
    if (args.size() != 1) return fail("export needs one folder\n" + std::string(kUsage));
    std::string error;
    const std::filesystem::path dir(args[0].toStdString());
    if (!export_program_folder(dir, &error)) return fail(error, 1);
    std::cout << "exported the simulation's program folder to " << dir.string() << "\n";
    return 0;
}

int cmd_render(const QStringList& args, cv::Size size) {
    if (args.size() != 2) return fail("render needs a scene and an output file\n" + std::string(kUsage));
    const std::string id = args[0].toStdString();
    // Checked before build_scene, so a mistyped id ends with a message that points to the list of
    // scenes.
    if (!is_scene(id)) return fail("unknown scene '" + id + "' (see: kestrow-gamesim scenes)");
    // The picture is encoded before the output file is opened, since opening with "wb" empties a
    // file that already exists.
    const auto png = encode_png(scale_to(render_scene(build_scene(id, showcase_view())), size));
    std::FILE* f = std::fopen(args[1].toStdString().c_str(), "wb");
    if (!f) return fail("cannot write " + args[1].toStdString(), 1);
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts too: buffered bytes may reach the disk only here, so a full disk can show up
    // at this point although fwrite succeeded.
    return std::fclose(f) == 0 && ok ? 0 : fail("cannot write " + args[1].toStdString(), 1);
}

// One JSON line per scene with crops: {"scene", "state", "crops": [{"name", "rect": [x, y, w, h]}]}.
int cmd_crops() {
    for (const auto& id : scene_ids()) {
        const Scene scene = build_scene(id, showcase_view());
        if (scene.crops.empty()) continue;
        nlohmann::json crops = nlohmann::json::array();
        for (const auto& c : scene.crops)
            crops.push_back({{"name", c.name}, {"rect", {c.rect.x, c.rect.y, c.rect.width, c.rect.height}}});
        std::cout << nlohmann::json{{"scene", id}, {"state", scene.state}, {"crops", crops}}.dump() << "\n";
    }
    return 0;
}

int cmd_scenes() {
    // One line per scene, id and state separated by a tab, so that scripts can split it.
    for (const auto& id : scene_ids())
        std::cout << id << "\t" << build_scene(id, showcase_view()).state << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool window = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--window") window = true;
            // Without a window the scenes are still drawn by Qt, on the offscreen platform. Not on
            // Windows: Qt's offscreen platform there knows none of the system's fonts, and the
            // scenes' labels would be left out; the Windows platform draws them without a window.
#ifndef _WIN32
    if (!window && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    std::unique_ptr<QGuiApplication> app;
    if (window)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QGuiApplication>(argc, argv);

    QCommandLineParser parser;
    parser.addOptions({
        {"seed", "seed", "N", "1"},
        {"adb-port", "adb port", "N", "5560"},
        {"no-adb", "no adb device"},
        {"device-size", "device size", "WxH", "2400x1080"},
        {"window", "show the window"},
        {"no-window", "no window"},
        {"window-size", "window size", "WxH", "1920x1080"},
        {"event-log", "event log", "FILE"},
        {"fault", "fault", "KIND"},
        {"floors", "floors", "N", "3"},
        {"advance-seconds", "advance delay", "S", "4"},
        {"transition-seconds", "transition time", "S", "0"},
        {"start", "first screen", "SCENE", "main_menu"},
        {"freeze-at", "screen that hangs", "SCENE"},
        {"freeze-spinner", "the hung screen's spinner turns"},
        {"animated-battle", "animated battle length", "S", "0"},
        {"buff-script", "buff texts' script", "SCRIPT", "simplified"},
        {{"h", "help"}, "usage"},
    });
    if (!parser.parse(app->arguments())) return fail(parser.errorText().toStdString() + "\n" + kUsage);
    if (parser.isSet("help")) {
        std::cout << kUsage;
        return 0;
    }
    if (window && parser.isSet("no-window")) return fail("--window and --no-window exclude each other");

    const auto device_size = parse_size(parser.value("device-size"));
    if (!device_size) return fail("--device-size must look like 2400x1080");
    QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty()) {
        const QString command = positional.takeFirst();
        if (command == "export") return cmd_export(positional);
        if (command == "render") return cmd_render(positional, *device_size);
        if (command == "scenes") return cmd_scenes();
        if (command == "crops") return cmd_crops();
        return fail("unknown command '" + command.toStdString() + "'\n" + kUsage);
    }

    bool ok = false;
    Game::Options options;
    options.seed = parser.value("seed").toUInt(&ok);
    if (!ok) return fail("--seed must be a whole number");
    options.floors = parser.value("floors").toInt(&ok);
    if (!ok || options.floors < 1) return fail("--floors must be at least 1");
    options.advance_seconds = parser.value("advance-seconds").toDouble(&ok);
    if (!ok || options.advance_seconds < 0) return fail("--advance-seconds must be a number of seconds");
    options.transition_seconds = parser.value("transition-seconds").toDouble(&ok);
    if (!ok || options.transition_seconds < 0)
        return fail("--transition-seconds must be a number of seconds");
    const QString script = parser.value("buff-script");
    if (script == "simplified")
        options.buff_script = Game::BuffScript::Simplified;
    else if (script == "traditional")
        options.buff_script = Game::BuffScript::Traditional;
    else if (script == "mixed")
        options.buff_script = Game::BuffScript::Mixed;
    else
        return fail("--buff-script must be simplified, traditional or mixed");
    options.start = parser.value("start").toStdString();
    if (!is_scene(options.start))
        return fail("unknown scene '" + options.start + "' (see: kestrow-gamesim scenes)");
    options.freeze_at = parser.value("freeze-at").toStdString();
    if (parser.isSet("freeze-at") && !is_scene(options.freeze_at))
        return fail("unknown scene '" + options.freeze_at + "' (see: kestrow-gamesim scenes)");
    options.freeze_spinner = parser.isSet("freeze-spinner");
    options.animated_battle_seconds = parser.value("animated-battle").toDouble(&ok);
    if (!ok || options.animated_battle_seconds < 0)
        return fail("--animated-battle must be a number of seconds");
    const auto window_size = parse_size(parser.value("window-size"));
    if (!window_size) return fail("--window-size must look like 1920x1080");
    const int port = parser.value("adb-port").toInt(&ok);
    if (!ok || port < 0 || port > 65535) return fail("--adb-port must be a port number");
    std::vector<Fault> faults;
    for (const auto& text : parser.values("fault")) {
        auto fault = Fault::parse(text.toStdString());
        if (!fault) return fail("unknown fault '" + text.toStdString() + "'");
        faults.push_back(*fault);
    }
    const bool serve_adb = !parser.isSet("no-adb");
    if (!serve_adb && !window) return fail("nothing to show: give --window or leave the adb device on");

    EventLog log;
    if (parser.isSet("event-log") && !log.open(parser.value("event-log").toStdString()))
        return fail("cannot write the event log " + parser.value("event-log").toStdString(), 1);

    GameHost host(options, &log);
    std::unique_ptr<AdbDevice> device;
    if (serve_adb) {
        device = std::make_unique<AdbDevice>(host, *device_size, faults);
        std::string error;
        if (!device->listen(static_cast<quint16>(port), &error))
            return fail("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + error, 1);
        std::cerr << "kestrow-gamesim: adb device on 127.0.0.1:" << device->port() << " ("
                  << device_size->width << "x" << device_size->height << ")" << std::endl;
    }
    std::unique_ptr<SimWindow> view;
    if (window) {
        view = std::make_unique<SimWindow>(host);
        view->resize(window_size->width, window_size->height);
        view->show();
        std::cerr << "kestrow-gamesim: window \"" << kWindowTitle << "\" shown" << std::endl;
    }
    QTimer poll;
    quit_on_signals(poll);
    return app->exec();
}
