#include "app/cli/cli_context.h"

#include <iostream>

#include "core/config/config_manager.h"
#include "core/config/paths.h"
#include "core/config/settings_table.h"
#include "core/matcher/image_io.h"

namespace kestrow::cli {

CliContext::CliContext(const QCommandLineParser& p, const Command& c, QStringList arguments)
    : command(c),
      args(std::move(arguments)),
      json(c.takes(shared::kJson.name) && p.isSet("json")),
      parser_(p) {}

const QString& CliContext::declared(const QString& name) const {
    const std::string text = name.toStdString();
    if (!command.takes(text) && !is_common_option(text))
        throw CliError{"--" + text + " is read by " + std::string(command.name) +
                       ", which does not declare it"};
    return name;
}

std::string CliContext::option(const QString& name) const {
    return parser_.value(declared(name)).toStdString();
}

bool CliContext::is_set(const QString& name) const {
    return parser_.isSet(declared(name));
}

std::vector<std::string> CliContext::values(const QString& name) const {
    std::vector<std::string> out;
    for (const auto& v : parser_.values(declared(name)))
        out.push_back(v.toStdString());
    return out;
}

std::string CliContext::arg(int index, const char* what) const {
    if (index >= args.size()) throw CliError{std::string("missing argument: ") + what, 2};
    return args[index].toStdString();
}

std::shared_ptr<Document> CliContext::document() const {
    auto path = CONFIG_PATH();
    std::error_code ec;
    // With the error code overload, a path that can't be queried also counts as absent and gives
    // the empty document.
    if (!std::filesystem::exists(path, ec)) return std::make_shared<Document>();
    ConfigError error;
    auto doc = read_config_file(path, &error);
    if (!doc) throw CliError{"config.json cannot be used: " + error.message};
    return doc;
}

std::filesystem::path CliContext::templates_dir() const {
    std::string profile = option("profile");
    if (profile.empty())
        profile = settings::value<std::string>(*document(), settings::keys::TEMPLATE_PROFILE,
                                               settings::Reader::Cli);
    return BASE_DIR() / "templates" / path_from_utf8(profile);
}

std::optional<std::string> CliContext::rules_profile() const {
    std::string profile = option("profile");
    if (!profile.empty()) return profile;
    // Pixel rules take the stored profile only: the shared rule file when it is absent.
    return settings::stored_text(*document(), settings::keys::TEMPLATE_PROFILE);
}

cv::Mat CliContext::read_frame(const std::string& path) const {
    auto file = path_from_utf8(path);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) throw CliError{"no such file: " + path};
    cv::Mat frame = imread_unicode(file);
    if (frame.empty()) throw CliError{"not a readable picture: " + path};
    return frame;
}

void CliContext::print_json(const Json& value) const {
    std::cout << value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

}  // namespace kestrow::cli
