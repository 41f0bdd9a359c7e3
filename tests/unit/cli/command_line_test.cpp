// The command line's grammar on a small table of its own: the usage's layout, finding
// the command a line names (groups included), and the refusal of an option of another
// command.
#include <gtest/gtest.h>

#include <QCommandLineParser>

#include "app/cli/command_line.h"

namespace kestrow::cli {
namespace {

constexpr Option kShared{"json", "", "print JSON"};

const Command kLook{
    .name = "look",
    .arguments = "FILE",
    .summary = "looks at FILE",
    .options = {{"deep", "", "look closer\nand longer"}, {"limit", "N", "at most N"}, kShared}};
const Command kPackAdd{.name = "pack add",
                       .arguments = "NAME --from A-VERY-LONG-PLACE",
                       .summary = "adds NAME",
                       .options = {kShared}};
const Command kPackDrop{.name = "pack drop", .arguments = "NAME", .summary = "drops NAME"};
// Its --limit reads otherwise than look's: described under the command itself.
const Command kWait{.name = "wait", .options = {{"limit", "N", "wait N seconds"}}};

const Command* const kTable[] = {&kLook, &kPackAdd, &kPackDrop, &kWait};

TEST(CliGrammar, TheUsageListsEachCommandWithItsOptionsAndTheSharedOnesOnce) {
    EXPECT_EQ(usage_text(kTable),
              "Usage: kestrow-cli [options] COMMAND [arguments]\n"
              "\n"
              "Commands:\n"
              "  look FILE                 looks at FILE\n"
              "      --deep                look closer\n"
              "                            and longer\n"
              "      --limit N             at most N\n"
              "      also --json\n"
              "  pack add NAME --from A-VERY-LONG-PLACE\n"
              "                            adds NAME\n"
              "      also --json\n"
              "  pack drop NAME            drops NAME\n"
              "  wait\n"
              "      --limit N             wait N seconds\n"
              "\n"
              "Options of several commands (those a command takes are named after it):\n"
              "  --json                    print JSON\n"
              "\n"
              "Options of every command:\n"
              "  --base DIR                the program folder (default: the executable's folder)\n"
              "  --log                     show log lines on standard error\n"
              "  --help                    this text (also -h)\n");
    EXPECT_EQ(command_usage(kPackDrop, kTable), "  pack drop NAME            drops NAME\n");
}

TEST(CliGrammar, TheWordsAfterTheOptionsNameACommandOrSayWhyNot) {
    struct Case {
        QStringList words;
        const Command* command;
        QStringList arguments;
        std::string error;
        bool unknown;
    };
    const Case cases[] = {
        {{"look", "a.png", "b"}, &kLook, {"a.png", "b"}, "", false},
        {{"pack", "drop", "x"}, &kPackDrop, {"x"}, "", false},
        {{"pack"}, nullptr, {}, "missing argument: add | drop", false},
        {{"pack", "lift", "x"}, nullptr, {"x"}, "unknown pack command 'lift'", false},
        {{"frobnicate"}, nullptr, {}, "unknown command 'frobnicate'", true},
        // A group's name is a whole word: "pa" is no abbreviation of it.
        {{"pa", "add"}, nullptr, {"add"}, "unknown command 'pa'", true},
    };
    for (const auto& c : cases) {
        const Resolved r = resolve_command(kTable, c.words);
        const std::string line = c.words.join(' ').toStdString();
        EXPECT_EQ(r.command, c.command) << line;
        EXPECT_EQ(r.group, c.words.front().toStdString()) << line;
        if (c.command) EXPECT_EQ(r.arguments, c.arguments) << line;
        EXPECT_EQ(r.error, c.error) << line;
        EXPECT_EQ(r.unknown, c.unknown) << line;
    }
}

TEST(CliGrammar, AnOptionOfAnotherCommandIsRefusedByNameWithTheCommandsThatTakeIt) {
    struct Case {
        const Command* command;
        QStringList given;
        std::string refusal;
    };
    const Case cases[] = {
        {&kLook, {"deep", "limit", "json", "base", "log", "help", "h"}, ""},
        {&kPackDrop, {}, ""},
        {&kPackDrop, {"base", "json"}, "--json is not an option of pack drop (only of look, pack add)"},
        {&kPackAdd, {"json", "deep", "limit"}, "--deep is not an option of pack add (only of look)"},
        {&kWait, {"limit", "deep"}, "--deep is not an option of wait (only of look)"},
        {&kPackAdd, {"limit"}, "--limit is not an option of pack add (only of look, wait)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refused_option(*c.command, kTable, c.given), c.refusal) << c.given.join(' ').toStdString();
}

TEST(CliGrammar, OneParserReadsTheOptionsOfEveryCommand) {
    QCommandLineParser parser;
    ASSERT_EQ(declare_options(parser, kTable), "");
    ASSERT_TRUE(parser.parse({"kestrow-cli", "--limit", "3", "pack", "add", "x", "--json", "-h", "--log"}))
        << parser.errorText().toStdString();
    EXPECT_EQ(parser.value("limit"), "3");
    EXPECT_EQ(parser.positionalArguments(), (QStringList{"pack", "add", "x"}));
    EXPECT_EQ(parser.optionNames(), (QStringList{"limit", "json", "h", "log"}));
    EXPECT_TRUE(parser.isSet("help"));
    EXPECT_FALSE(parser.parse({"kestrow-cli", "look", "--nothing"}));
}

TEST(CliGrammar, ANameDeclaredWithAndWithoutAValueIsAFaultOfTheTable) {
    QCommandLineParser parser;
    EXPECT_EQ(declare_options(parser, kTable), "");
    const Command with_value{.name = "a", .options = {{"deep", "N", "how deep"}}};
    const Command* const table[] = {&kLook, &with_value};
    QCommandLineParser other;
    EXPECT_EQ(declare_options(other, table), "--deep is declared with and without a value");
}

}  // namespace
}  // namespace kestrow::cli
