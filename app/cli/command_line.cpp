#include "app/cli/command_line.h"

#include <algorithm>
#include <map>

namespace kestrow::cli {
namespace {

QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The column the descriptions start in; a longer lead stands on a line of its own.
constexpr std::size_t kTextColumn = 28;

constexpr Option kCommonOptions[] = {common::kBase, common::kLog, common::kHelp};

std::string option_lead(const Option& option) {
    std::string lead = "--" + std::string(option.name);
    if (!option.value_name.empty()) lead += " " + std::string(option.value_name);
    return lead;
}

// `lead`, then `text` from the text column on, each further line of it indented to the column.
void put(std::string& out, const std::string& lead, std::string_view text) {
    out += lead;
    if (text.empty()) {
        out += '\n';
        return;
    }
    if (lead.size() + 2 > kTextColumn) {
        out += '\n';
        out.append(kTextColumn, ' ');
    } else {
        out.append(kTextColumn - lead.size(), ' ');
    }
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        out += text.substr(start, end - start);
        out += '\n';
        if (end == std::string_view::npos) break;
        out.append(kTextColumn, ' ');
        start = end + 1;
    }
}

// An option two commands declare alike is described once, below the commands.
bool is_shared(const Option& option, std::span<const Command* const> commands) {
    int declaring = 0;
    for (const Command* c : commands)
        declaring += std::find(c->options.begin(), c->options.end(), option) != c->options.end();
    return declaring > 1;
}

}  // namespace

bool Command::takes(std::string_view option) const {
    return std::any_of(options.begin(), options.end(), [&](const Option& o) { return o.name == option; });
}

bool is_common_option(std::string_view name) {
    return name == "h" || std::any_of(std::begin(kCommonOptions), std::end(kCommonOptions),
                                      [&](const Option& o) { return o.name == name; });
}

std::string declare_options(QCommandLineParser& parser, std::span<const Command* const> commands) {
    std::string fault;
    std::map<std::string_view, bool> takes_value;  // by name, as first declared
    QList<QCommandLineOption> declared;
    auto declare = [&](const Option& option, QStringList names) {
        auto [it, fresh] = takes_value.emplace(option.name, !option.value_name.empty());
        if (!fresh) {
            if (it->second == option.value_name.empty() && fault.empty())
                fault = "--" + std::string(option.name) + " is declared with and without a value";
            return;
        }
        declared.append(QCommandLineOption(names, qt(option.help), qt(option.value_name)));
    };
    for (const Option& option : kCommonOptions)
        declare(option, option.name == common::kHelp.name ? QStringList{"h", qt(option.name)}
                                                          : QStringList{qt(option.name)});
    for (const Command* command : commands)
        for (const Option& option : command->options)
            declare(option, {qt(option.name)});
    parser.addOptions(declared);
    return fault;
}

std::string command_usage(const Command& command, std::span<const Command* const> commands) {
    std::string out;
    std::string lead = "  " + std::string(command.name);
    if (!command.arguments.empty()) lead += " " + std::string(command.arguments);
    put(out, lead, command.summary);
    std::string also;
    for (const Option& option : command.options) {
        if (is_shared(option, commands)) {
            also += (also.empty() ? "also " : ", ") + option_lead(option);
            continue;
        }
        put(out, "      " + option_lead(option), option.help);
    }
    if (!also.empty()) out += "      " + also + '\n';
    return out;
}

std::string usage_text(std::span<const Command* const> commands) {
    std::string out = "Usage: kestrow-cli [options] COMMAND [arguments]\n\nCommands:\n";
    std::vector<Option> shared;
    for (const Command* command : commands) {
        out += command_usage(*command, commands);
        for (const Option& option : command->options)
            if (is_shared(option, commands) &&
                std::find(shared.begin(), shared.end(), option) == shared.end())
                shared.push_back(option);
    }
    out += "\nOptions of several commands (those a command takes are named after it):\n";
    for (const Option& option : shared)
        put(out, "  " + option_lead(option), option.help);
    out += "\nOptions of every command:\n";
    for (const Option& option : kCommonOptions)
        put(out, "  " + option_lead(option), option.help);
    return out;
}

Resolved resolve_command(std::span<const Command* const> commands, QStringList words) {
    Resolved out;
    const std::string first = words.takeFirst().toStdString();
    out.group = first;
    out.arguments = words;
    for (const Command* command : commands)
        if (command->name == first) {
            out.command = command;
            return out;
        }
    // A group: its commands are named by the first two words.
    std::vector<const Command*> members;
    for (const Command* command : commands)
        if (command->name.size() > first.size() && command->name.starts_with(first) &&
            command->name[first.size()] == ' ')
            members.push_back(command);
    if (members.empty()) {
        out.unknown = true;
        out.error = "unknown command '" + first + "'";
        return out;
    }
    if (words.isEmpty()) {
        std::string choices;
        for (const Command* member : members)
            choices += (choices.empty() ? "" : " | ") + std::string(member->name.substr(first.size() + 1));
        out.error = "missing argument: " + choices;
        return out;
    }
    const std::string second = words.takeFirst().toStdString();
    out.arguments = words;
    for (const Command* member : members)
        if (member->name.substr(first.size() + 1) == second) {
            out.command = member;
            return out;
        }
    out.error = "unknown " + first + " command '" + second + "'";
    return out;
}

std::string refused_option(const Command& command, std::span<const Command* const> commands,
                           const QStringList& given) {
    for (const QString& given_name : given) {
        const std::string name = given_name.toStdString();
        if (is_common_option(name) || command.takes(name)) continue;
        std::string takers;
        for (const Command* other : commands)
            if (other->takes(name)) takers += (takers.empty() ? "" : ", ") + std::string(other->name);
        return "--" + name + " is not an option of " + std::string(command.name) + " (only of " + takers +
               ")";
    }
    return {};
}

}  // namespace kestrow::cli
