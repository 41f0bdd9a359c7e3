// kestrow-cli: the command-line companion. It uses the same libraries as the app,
// on a program folder (--base, default: the executable's folder). Each command declares
// its options beside its code (commands.h); this reads the line and runs the one named.
#include <QCoreApplication>
#include <cstdio>
#include <iostream>

#include "app/cli/commands.h"
#include "core/config/paths.h"
#include "core/log/log.h"
#include "core/ocr/process_setup.h"
#include "core/system/system.h"

namespace {

using kestrow::cli::CliContext;
using kestrow::cli::CliError;
using kestrow::cli::Command;
using kestrow::cli::kCommands;

// Shows log lines on standard error, for --log.
class StderrSink : public kestrow::LineSink {
  public:
    // Drops the other two arguments and prints only the text. Standard error keeps log lines apart
    // from a command's own output, so a --json result can still be piped.
    void on_line(const std::string& line, int, bool) override { std::cerr << line << '\n'; }
};

}  // namespace

int main(int argc, char** argv) {
    kestrow::prepare_ocr_process(argc, argv);
    QCoreApplication app(argc, argv);
    // One pass reads the line with every command's options; the command named then
    // refuses those it does not take.
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (const auto fault = kestrow::cli::declare_options(parser, kCommands); !fault.empty()) {
        std::cerr << "kestrow-cli: " << fault << '\n';
        return 1;
    }
    const std::string usage = kestrow::cli::usage_text(kCommands);
    if (!parser.parse(app.arguments())) {
        std::cerr << "kestrow-cli: " << parser.errorText().toStdString() << "\n" << usage;
        return 2;
    }
    const QStringList positional = parser.positionalArguments();
    if (parser.isSet("help") || positional.isEmpty()) {
        std::cout << usage;
        return parser.isSet("help") ? 0 : 2;
    }
    if (parser.isSet("base"))
        kestrow::set_base_dir(kestrow::path_from_utf8(parser.value("base").toStdString()));
    if (parser.isSet("log")) kestrow::attach_line_sink(std::make_shared<StderrSink>());

    const auto resolved = kestrow::cli::resolve_command(kCommands, positional);
    if (resolved.unknown) {
        std::cerr << "kestrow-cli: " << resolved.error << '\n' << usage;
        return 2;
    }
    const std::string name = resolved.group;
    if (!resolved.command) {
        std::cerr << "kestrow-cli " << name << ": " << resolved.error << '\n';
        return 2;
    }
    const Command& command = *resolved.command;
    if (const auto refusal = kestrow::cli::refused_option(command, kCommands, parser.optionNames());
        !refusal.empty()) {
        std::cerr << "kestrow-cli " << name << ": " << refusal << '\n'
                  << kestrow::cli::command_usage(command, kCommands);
        return 2;
    }
    int status = 1;
    try {
        CliContext ctx(parser, command, resolved.arguments);
        status = command.run(ctx);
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
