// kestrow-cli: the command-line companion. It uses the same libraries as the app,
// on a program folder (--base, default: the executable's folder).
#include <QCoreApplication>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>

#include "app/cli/commands.h"
#include "core/config/paths.h"
#include "core/log/log.h"
#include "core/ocr/process_setup.h"
#include "core/system/system.h"

namespace {

using kestrow::cli::CliContext;
using kestrow::cli::CliError;

constexpr const char* kUsage = R"(Usage: kestrow-cli [options] COMMAND [arguments]

Commands:
  detect FRAME.png...       the state detection gives for each frame (one library load)
      --trace               list every step tried, with its score
      --timing              add the milliseconds of each detection pass
      --skip-template NAME  skip a template (repeatable)
      --skip-pixel-state V  skip pixel rules of a state value (repeatable)
  match FRAME.png NAME      match one template [--threshold T] [--all]
  rules FRAME.png           every pixel rule's verdict, point by point
  config check              whether config.json can run
  config show               config.json as the program writes it
  run                       run the automation until Ctrl-C (log lines on standard output)
      --device SERIAL       bind this adb device (a host:port serial is connected first)
      --window TITLE        bind the game window with this title (else the first candidate)
      --seconds N           stop after N seconds of running (default: stop.max_minutes)
      --max-runs N          stop back on the main menu once N runs were entered
                            (default: stop.max_runs); a run also stops at stop.at
      --json                counters as one JSON object; log lines then go to standard error
  history                   the runs of history.jsonl, oldest first
      --json                one JSON object per run and line, as the file holds them
  devices                   game windows and adb devices a run could bind
  capture OUT.png           one game-area frame of the target, as PNG; prints its size
  tap X Y                   one click at a frame point, mapped as a run maps it
  ocr FRAME.png             the text boxes the run's recogniser reads (text, x, y, w, h)
      --backend NAME        windows (the system recogniser) or paddle (default: ocr.backend)
      --region X,Y,W,H      read only this rectangle of the frame
      --find KEYWORD        also run the reroll's buff scan for KEYWORD: where the run would click
  templates status          every template name detection and the actions use, with its
                            state, threshold, what it shows and its status in the profile
  templates add NAME --from FRAME --rect X,Y,W,H
                            crop NAME from a frame into templates/<profile>/NAME.png; a
                            replaced picture is kept for undo (--test: try it at once)
  templates undo NAME       put back the picture the last add of NAME replaced
  templates test NAME [--from FRAME [--rect X,Y,W,H]]
                            scores of a picture on the frame library, and what it changes
  templates label FRAME STATE
                            copy a frame into the library as frames/STATE/<time>.png
  templates check           detection on every labelled frame; exit 1 when one is wrong
      --frames DIR          the frame library (default: frames/ in the program folder)

Target (capture, tap; default: the first game window, else the first adb device):
  --device SERIAL           the adb device with this serial
  --window TITLE            the window with this title (exact, else containing it)

Options:
  --base DIR                the program folder (default: the executable's folder)
  --profile NAME            use this template profile instead of template_profile
  --json                    print one JSON object
  --log                     show log lines on standard error
)";

// Shows log lines on standard error, for --log.
class StderrSink : public kestrow::LineSink {
  public:
    void on_line(const std::string& line, int, bool) override { std::cerr << line << '\n'; }
};

}  // namespace

int main(int argc, char** argv) {
    kestrow::prepare_ocr_process(argc, argv);
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({
        {"base", "program folder", "DIR"},
        {"profile", "template profile", "NAME"},
        {"json", "JSON output"},
        {"log", "log lines on standard error"},
        {"trace", "list every detection step"},
        {"timing", "milliseconds of each detection pass"},
        {"skip-template", "template to skip", "NAME"},
        {"skip-pixel-state", "pixel state to skip", "VALUE"},
        {"threshold", "match threshold", "T"},
        {"all", "every position at least the threshold"},
        {"seconds", "run time limit", "N"},
        {"max-runs", "run count limit", "N"},
        {"device", "adb device serial", "SERIAL"},
        {"window", "window title", "TITLE"},
        {"backend", "OCR backend", "NAME"},
        {"region", "OCR region", "X,Y,W,H"},
        {"find", "OCR keyword", "KEYWORD"},
        {"from", "frame to crop from", "FRAME"},
        {"rect", "crop rectangle", "X,Y,W,H"},
        {"frames", "frame library", "DIR"},
        {"test", "test the crop at once"},
        {{"h", "help"}, "usage"},
    });
    if (!parser.parse(app.arguments())) {
        std::cerr << "kestrow-cli: " << parser.errorText().toStdString() << "\n" << kUsage;
        return 2;
    }
    QStringList positional = parser.positionalArguments();
    if (parser.isSet("help") || positional.isEmpty()) {
        std::cout << kUsage;
        return parser.isSet("help") ? 0 : 2;
    }
    if (parser.isSet("base"))
        kestrow::set_base_dir(kestrow::path_from_utf8(parser.value("base").toStdString()));
    if (parser.isSet("log")) kestrow::attach_line_sink(std::make_shared<StderrSink>());

    const std::map<std::string, std::function<int(const CliContext&)>> commands = {
        {"detect", kestrow::cli::cmd_detect},
        {"match", kestrow::cli::cmd_match},
        {"rules", kestrow::cli::cmd_rules},
        {"config", kestrow::cli::cmd_config},
        {"run", kestrow::cli::cmd_run},
        {"devices", kestrow::cli::cmd_devices},
        {"capture", kestrow::cli::cmd_capture},
        {"tap", kestrow::cli::cmd_tap},
        {"ocr", kestrow::cli::cmd_ocr},
        {"history", kestrow::cli::cmd_history},
        {"templates", kestrow::cli::cmd_templates},
    };
    const std::string name = positional.takeFirst().toStdString();
    auto command = commands.find(name);
    if (command == commands.end()) {
        std::cerr << "kestrow-cli: unknown command '" << name << "'\n" << kUsage;
        return 2;
    }
    int status = 1;
    try {
        CliContext ctx(parser, positional);
        status = command->second(ctx);
    } catch (const CliError& e) {
        std::cerr << "kestrow-cli " << name << ": " << e.message << '\n';
        status = e.status;
    } catch (const std::exception& e) {
        std::cerr << "kestrow-cli " << name << ": " << e.what() << '\n';
    }
    std::cout.flush();
    std::cerr.flush();
    kestrow::logger().flush();
    return kestrow::sys::end_process(status);
}
