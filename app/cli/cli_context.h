#pragma once

#include <QCommandLineParser>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include <fmt/format.h>

#include "app/cli/command_line.h"
#include "core/config/document.h"
#include "core/config/paths.h"

// What every command of the companion gets: the options it declares, as given, and
// helpers for the program folder, output and errors.
namespace kestrow::cli {

// A failure the command reports in one line; the exit status is non-zero.
struct CliError {
    std::string message;
    int status = 1;
};

class CliContext {
  public:
    CliContext(const QCommandLineParser& parser, const Command& command, QStringList arguments);

    const Command& command;
    QStringList args;   // the positional arguments after the command's name
    bool json = false;  // --json, for a command that takes it

    // An option's value, whether it was given, and every value of a repeated one. The
    // option must be one the command declares (or one of every command): reading another
    // is a fault of the command, reported as such rather than taken for "not given".
    std::string option(const QString& name) const;
    bool is_set(const QString& name) const;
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

  private:
    const QString& declared(const QString& name) const;

    const QCommandLineParser& parser_;
};

}  // namespace kestrow::cli
