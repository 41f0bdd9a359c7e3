#pragma once

#include <QCommandLineParser>
#include <QStringList>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The grammar of the companion's command line. Each command declares its name, its
// arguments, what it does and the options it takes; the usage text, finding the command
// named on the line and refusing an option it does not take are all made from those
// declarations, so that nothing has to be kept in step by hand.
namespace kestrow::cli {

class CliContext;

// One option: --name, or --name VALUE when it has a value name.
struct Option {
    std::string_view name;        // without the dashes
    std::string_view value_name;  // "N", "SERIAL", ...; empty for a switch
    std::string_view help;        // what it does; a '\n' starts a further line

    bool operator==(const Option&) const = default;
};

struct Command {
    std::string_view name;            // "detect", or "config check" for a command of a group
    std::string_view arguments = {};  // its arguments as the usage shows them: "FRAME.png NAME"
    std::string_view summary = {};    // what it does; a '\n' starts a further line
    std::vector<Option> options = {};
    int (*run)(const CliContext&) = nullptr;

    bool takes(std::string_view option) const;
};

// The options every command takes, handled before the command runs.
namespace common {
inline constexpr Option kBase{"base", "DIR", "the program folder (default: the executable's folder)"};
inline constexpr Option kLog{"log", "", "show log lines on standard error"};
inline constexpr Option kHelp{"help", "", "this text (also -h)"};
}  // namespace common

// The options several commands take with one meaning, declared once.
namespace shared {
inline constexpr Option kJson{"json", "", "print one JSON object"};
inline constexpr Option kProfile{"profile", "NAME", "use this template profile instead of template_profile"};
inline constexpr Option kDevice{"device", "SERIAL", "the target: the adb device with this serial"};
inline constexpr Option kWindow{"window", "TITLE",
                                "the target: the window with this title (exact, else containing it);\n"
                                "with neither, the first game window, else the first adb device"};
inline constexpr Option kFrames{"frames", "DIR",
                                "the frame library (default: frames/ in the program folder)"};
}  // namespace shared

bool is_common_option(std::string_view name);

// Declares every option of every command on the parser, so that one pass reads the line
// whichever command it names. Each name must take a value everywhere or nowhere: the
// line would be ambiguous otherwise, and the fault of the table is returned.
std::string declare_options(QCommandLineParser& parser, std::span<const Command* const> commands);

// The usage text: each command with its own options, then the options several commands
// share (each command names them on a line "also ..."), then the common ones.
std::string usage_text(std::span<const Command* const> commands);

// The help block of one command, as the usage text shows it.
std::string command_usage(const Command& command, std::span<const Command* const> commands);

// What the words after the program's options name: a command, and the arguments left for
// it. `error` holds the one-line reason when they name none; `status` its exit status.
struct Resolved {
    const Command* command = nullptr;
    std::string group;  // the first word, the name errors are reported under
    QStringList arguments;
    std::string error;
    bool unknown = false;  // the first word names no command at all
};
Resolved resolve_command(std::span<const Command* const> commands, QStringList words);

// The first option in `given` (names as the parser found them) that `command` does not
// take, with the line that refuses it; empty when it takes them all.
std::string refused_option(const Command& command, std::span<const Command* const> commands,
                           const QStringList& given);

}  // namespace kestrow::cli
