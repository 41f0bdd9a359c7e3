// The companion's command line: each command takes its own options and refuses the
// others', and the usage text lists every command with what it takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/integration/cli_folder.h"

namespace kestrow {
namespace {

using test::CliFolder;
using test::q;
using test::run_cli;

const std::string kRefused = " is not an option of ";

// An option of another command ends the command before it does anything: exit status 2
// and a line naming the option and the command.
TEST_F(CliFolder, AnOptionOfAnotherCommandIsRefusedWithStatusTwo) {
    const QString frame_png = q(dir / "frame.png");
    const QString out_png = q(dir / "out.png");
    struct Case {
        QStringList args;
        const char* line;  // what the refusal says
    };
    const Case cases[] = {
        {{"detect", frame_png, "--find", "foo", "--max-runs", "3"}, "--find is not an option of detect"},
        {{"config", "check", "--threshold", "0.5", "--device", "abc"},
         "--threshold is not an option of config check (only of match)"},
        {{"--threshold", "0.5", "config", "check"}, "--threshold is not an option of config check"},
        {{"config", "show", "--json"}, "--json is not an option of config show"},
        {{"match", frame_png, "main_menu", "--backend", "paddle"}, "--backend is not an option of match"},
        {{"rules", frame_png, "--all"}, "--all is not an option of rules (only of match)"},
        {{"history", "--trace"}, "--trace is not an option of history (only of detect)"},
        {{"devices", "--profile", "templates_cn"}, "--profile is not an option of devices"},
        {{"ocr", frame_png, "--profile", "templates_cn"}, "--profile is not an option of ocr"},
        {{"capture", out_png, "--seconds", "3"}, "--seconds is not an option of capture (only of run)"},
        {{"tap", "1", "2", "--max-runs", "1"}, "--max-runs is not an option of tap (only of run)"},
        {{"run", "--frames", q(dir.path())}, "--frames is not an option of run"},
        {{"run", "--seconds", "1", "--rect", "1,2,3,4"}, "--rect is not an option of run"},
        {{"templates", "label", frame_png, "main_menu", "--json"},
         "--json is not an option of templates label"},
        {{"templates", "undo", "main_menu", "--rect", "1,2,3,4"},
         "--rect is not an option of templates undo"},
        {{"templates", "check", "--test"},
         "--test is not an option of templates check (only of templates add)"},
    };
    for (const auto& c : cases) {
        const auto r = run_cli(with_base(c.args));
        const std::string line = c.args.join(' ').toStdString();
        EXPECT_EQ(r.status, 2) << line << "\n" << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << line << "\n" << r.err;
        EXPECT_TRUE(r.out.empty()) << line << "\n" << r.out;
    }
    // Refused before anything is read or written.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
    EXPECT_FALSE(std::filesystem::exists(base / "frames"));
    EXPECT_FALSE(std::filesystem::exists(base / "logs"));
}

// The refusal names the command under its group and shows what the command does take.
TEST_F(CliFolder, TheRefusalIsOneLineFollowedByTheCommandsOwnUsage) {
    const auto r = run_cli(with_base({"config", "check", "--threshold", "0.5", "--device", "abc"}));
    ASSERT_EQ(r.status, 2);
    const std::string first_line = r.err.substr(0, r.err.find('\n'));
    EXPECT_EQ(first_line, "kestrow-cli config: --threshold is not an option of config check (only of match)");
    EXPECT_NE(r.err.find("\n  config check "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("also --json"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("  detect "), std::string::npos) << "only the command's own usage: " << r.err;
    // An option no command has stays the parser's error, with the whole usage.
    const auto unknown = run_cli(with_base({"config", "check", "--frobnicate"}));
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("Unknown option 'frobnicate'"), std::string::npos) << unknown.err;
    EXPECT_NE(unknown.err.find("Commands:"), std::string::npos);
}

// The help block of `command` in the usage text: its line and the lines below it up to
// the next command's (or the end of the command list).
std::string block_of(const std::string& usage, const std::string& command) {
    const std::size_t start = usage.find("\n  " + command + " ");
    const std::size_t at_end = usage.find("\n  " + command + "\n");
    const std::size_t from = start != std::string::npos ? start : at_end;
    if (from == std::string::npos) return {};
    std::size_t end = from + 1;
    for (;;) {
        end = usage.find('\n', end);
        if (end == std::string::npos || end + 3 >= usage.size()) break;
        // The next command's line: two spaces, then a word.
        if (usage.compare(end + 1, 2, "  ") == 0 && usage[end + 3] != ' ' && usage[end + 3] != '-') break;
        if (usage[end + 1] != ' ') break;  // a section's title or the blank line after the list
        ++end;
    }
    return usage.substr(from + 1, end - from);  // with the last line's line break
}

struct Declared {
    std::string command;              // as the usage names it
    std::vector<std::string> own;     // options described under the command
    std::vector<std::string> shared;  // options named on its "also" line
};

// Every command with the options it reads; the usage is made from the same declarations.
const Declared kDeclared[] = {
    {"detect FRAME.png...",
     {"--trace", "--timing", "--skip-template NAME", "--skip-pixel-state V"},
     {"--profile NAME", "--json"}},
    {"match FRAME.png NAME", {"--threshold T", "--all"}, {"--profile NAME", "--json"}},
    {"rules FRAME.png", {}, {"--profile NAME", "--json"}},
    {"config check", {}, {"--json"}},
    {"config show", {}, {}},
    {"run",
     {"--device SERIAL", "--window TITLE", "--seconds N", "--max-runs N", "--json"},
     {"--profile NAME"}},
    {"history", {"--json"}, {}},
    {"devices", {}, {"--json"}},
    {"capture OUT.png", {}, {"--device SERIAL", "--window TITLE", "--json"}},
    {"tap X Y", {}, {"--device SERIAL", "--window TITLE", "--json"}},
    {"ocr FRAME.png", {"--backend NAME", "--region X,Y,W,H", "--find KEYWORD"}, {"--json"}},
    {"templates status", {}, {"--frames DIR", "--profile NAME", "--json"}},
    {"templates add NAME --from FRAME --rect X,Y,W,H",
     {"--test"},
     {"--from FRAME", "--rect X,Y,W,H", "--frames DIR", "--profile NAME", "--json"}},
    {"templates undo NAME", {}, {"--profile NAME"}},
    {"templates test NAME",
     {},
     {"--from FRAME", "--rect X,Y,W,H", "--frames DIR", "--profile NAME", "--json"}},
    {"templates label FRAME STATE", {}, {"--frames DIR"}},
    {"templates check", {}, {"--frames DIR", "--profile NAME", "--json"}},
};

TEST(CliUsage, ListsEveryCommandWithTheOptionsItTakes) {
    const auto r = run_cli({"--help"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& usage = r.out;
    EXPECT_EQ(usage.rfind("Usage: kestrow-cli [options] COMMAND [arguments]\n", 0), 0u) << usage;
    std::size_t last = 0;
    for (const auto& d : kDeclared) {
        const std::string block = block_of(usage, d.command);
        ASSERT_FALSE(block.empty()) << d.command << "\n" << usage;
        // In the declared order.
        EXPECT_GT(usage.find(block), last) << d.command;
        last = usage.find(block);
        for (const auto& option : d.own)
            EXPECT_NE(block.find("\n      " + option + " "), std::string::npos)
                << d.command << ": " << option << "\n"
                << block;
        std::string also;
        for (const auto& option : d.shared)
            also += (also.empty() ? "also " : ", ") + option;
        if (also.empty())
            EXPECT_EQ(block.find("also "), std::string::npos) << block;
        else
            EXPECT_NE(block.find("\n      " + also + "\n"), std::string::npos) << block;
    }
    // The shared options are described once, the common ones last.
    const std::size_t shared = usage.find("\nOptions of several commands");
    const std::size_t common = usage.find("\nOptions of every command:\n");
    ASSERT_NE(shared, std::string::npos) << usage;
    ASSERT_NE(common, std::string::npos) << usage;
    for (const char* option : {"--json", "--profile NAME", "--device SERIAL", "--window TITLE",
                               "--frames DIR", "--from FRAME", "--rect X,Y,W,H"}) {
        const std::size_t at = usage.find(std::string("\n  ") + option + " ", shared);
        EXPECT_LT(at, common) << option;
    }
    for (const char* option : {"--base DIR", "--log", "--help"})
        EXPECT_NE(usage.find(std::string("\n  ") + option + " ", common), std::string::npos) << option;
    // The same text without a command, with status 2.
    const auto bare = run_cli({});
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.out, usage);
}

// Each command still takes every option it reads. Each line stops at a usage error the
// command itself gives after reading its options (a missing argument, say), so that
// nothing is bound, run or written; the line must not be a refusal.
TEST_F(CliFolder, EachCommandTakesEveryOptionItReads) {
    const QString frame_png = q(dir / "frame.png");
    const QString frames = q(dir / "library");
    struct Case {
        QStringList args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {{"detect", "--trace", "--timing", "--skip-template", "x", "--skip-pixel-state", "esc", "--profile",
          "p", "--json"},
         2,
         "missing argument: FRAME.png"},
        {{"match", "--threshold", "0.5", "--all", "--profile", "p", "--json"},
         2,
         "missing argument: FRAME.png"},
        {{"rules", "--profile", "p", "--json", "--log"}, 2, "missing argument: FRAME.png"},
        {{"config", "check", "--json"}, 1, ""},
        {{"config", "show"}, 0, ""},
        {{"run", "--device", "a", "--window", "b", "--seconds", "1", "--max-runs", "1", "--json", "--profile",
          "p"},
         2,
         "--device and --window exclude each other"},
        {{"history", "--json"}, 0, ""},
        {{"capture", "--device", "a", "--window", "b", "--json"}, 2, "missing argument: OUT.png"},
        {{"tap", "--device", "a", "--window", "b", "--json"}, 2, "missing argument: X"},
        {{"ocr", "--backend", "paddle", "--region", "0,0,1,1", "--find", "x", "--json"},
         2,
         "missing argument: FRAME.png"},
        {{"templates", "status", "--frames", frames, "--profile", "templates_cn", "--json"}, 0, ""},
        {{"templates", "add", "--from", frame_png, "--rect", "0,0,1,1", "--test", "--frames", frames,
          "--profile", "p", "--json"},
         2,
         "missing argument: NAME"},
        {{"templates", "undo", "--profile", "p"}, 2, "missing argument: NAME"},
        {{"templates", "test", "--from", frame_png, "--rect", "0,0,1,1", "--frames", frames, "--profile", "p",
          "--json"},
         2,
         "missing argument: NAME"},
        {{"templates", "label", "--frames", frames}, 2, "missing argument: FRAME"},
        {{"templates", "check", "--frames", frames, "--profile", "p", "--json"}, 1, "no labelled frames"},
        // A group without its command's name still says which it has.
        {{"config"}, 2, "missing argument: check | show"},
        {{"templates"}, 2, "missing argument: status | add | undo | test | label | check"},
    };
    for (const auto& c : cases) {
        const auto r = run_cli(with_base(c.args));
        const std::string line = c.args.join(' ').toStdString();
        EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << line << "\n" << r.err;
        EXPECT_EQ(r.err.find(kRefused), std::string::npos) << line << "\n" << r.err;
        EXPECT_EQ(r.err.find("does not declare"), std::string::npos) << line << "\n" << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "library"));
}

}  // namespace
}  // namespace kestrow
