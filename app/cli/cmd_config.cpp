#include <iostream>

#include "app/cli/commands.h"
#include "core/config/config_manager.h"
#include "core/config/settings_table.h"

namespace kestrow::cli {
namespace {

// What a run needs: before it can start, and in its turns.
const std::vector<KeyPath> kRequiredKeys =
    settings::required_keys({settings::Reader::Run, settings::Reader::StateActions});

int check_or_show(const CliContext& ctx, const std::string& what) {
    // A checking tool creates nothing: no first-run copy of the default, no folder.
    const auto path = CONFIG_PATH();
    ConfigError error;
    auto doc = read_config_file(path, &error);
    if (!doc) {
        if (ctx.json && what == "check") {
            ctx.print_json(Json{{"ok", false}, {"error", error.message}, {"missing", Json::array()}});
            return 1;
        }
        throw CliError{error.message};
    }
    if (what == "show") {
        std::cout << doc->dump();
        std::cout.flush();
        return 0;
    }
    std::vector<std::string> missing;
    for (const auto& key : kRequiredKeys)
        if (!doc->contains(key)) missing.push_back(key_path_text(key));
    // Values their readers refuse (a run then takes the default or goes without):
    // named with the reason, never with the value, which may hold a token.
    Json invalid = Json::array();
    for (const auto& row : settings::table())
        if (const auto value = settings::stored(*doc, row.key))
            if (auto why = settings::refusal(row.key, *value))
                invalid.push_back({{"key", row.key.text()}, {"reason", *why}});
    const bool ok = missing.empty();
    if (ctx.json) {
        ctx.print_json(Json{{"ok", ok}, {"error", nullptr}, {"missing", missing}, {"invalid", invalid}});
        return ok ? 0 : 1;
    }
    if (ok) {
        std::cout << path_to_utf8(path) << ": ok\n";
    } else {
        std::cout << path_to_utf8(path) << ": missing required keys:";
        for (const auto& key : missing)
            std::cout << ' ' << key;
        std::cout << '\n';
    }
    for (const auto& entry : invalid)
        std::cout << "refused value " << entry["key"].get<std::string>() << ": "
                  << entry["reason"].get<std::string>() << '\n';
    return ok ? 0 : 1;
}

}  // namespace

const Command kConfigCheckCommand{.name = "config check",
                                  .summary = "whether config.json can run",
                                  .options = {shared::kJson},
                                  .run = [](const CliContext& ctx) { return check_or_show(ctx, "check"); }};
const Command kConfigShowCommand{.name = "config show",
                                 .summary = "config.json as the program writes it",
                                 .run = [](const CliContext& ctx) { return check_or_show(ctx, "show"); }};

}  // namespace kestrow::cli
