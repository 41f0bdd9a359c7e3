#pragma once

#include <QCommandLineParser>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include <fmt/format.h>

#include "core/config/document.h"
#include "core/config/paths.h"

// What every command of the companion gets: the parsed options and helpers for the
// program folder, output and errors.
namespace kestrow::cli {

// A failure the command reports in one line; the exit status is non-zero.
struct CliError {
    std::string message;
    int status = 1;
};

class CliContext {
  public:
    CliContext(const QCommandLineParser& parser, QStringList arguments);

    const QCommandLineParser& parser;
    QStringList args;  // the positional arguments after the command name
    bool json = false;

    std::string option(const QString& name) const { return parser.value(name).toStdString(); }
    bool is_set(const QString& name) const { return parser.isSet(name); }
    std::vector<std::string> values(const QString& name) const;

    // The positional argument at `index`, or a usage error naming `what`.
    std::string arg(int index, const char* what) const;

    // config.json of the program folder when it exists and parses; an empty document
    // when it doesn't exist. A broken document is an error.
    std::shared_ptr<Document> document() const;

    // The template folder the worker would use: --profile, else the document's
    // template_profile, else "templates_cn".
    std::filesystem::path templates_dir() const;

    // The profile whose pixel rules the worker would load: --profile, else the stored
    // template_profile (nothing when absent, so only the shared rule file is read).
    std::optional<std::string> rules_profile() const;

    // A picture read from the command line, or an error.
    cv::Mat read_frame(const std::string& path) const;

    void print_json(const Json& value) const;
};

}  // namespace kestrow::cli
