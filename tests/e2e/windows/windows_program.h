#pragma once

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/simulated_device.h"
#include "tests/support/wine_prefix.h"

// The portable Windows folder copied to a folder of the test's own whose name holds
// Chinese characters, with the simulated game's configuration and templates in it, and
// its programs run under Wine.
namespace kestrow::test {

// The portable folder named by KESTROW_WINDOWS_PROGRAM; empty when that is not set.
std::filesystem::path portable_folder();

struct WineRun {
    int exit_code = -1;
    std::string out;
    std::string err;
    // The run said it ended, but the program was still there 30 s later.
    bool hung_at_exit = false;
};

class WindowsProgramFolder {
  public:
    // Copies the portable folder into `parent`/"卡厄思 程序" and the simulated game's
    // folder over it, config.json edited by `edit`; false with the reason in `error`.
    bool make(const std::filesystem::path& parent, const std::function<void(nlohmann::ordered_json&)>& edit,
              std::string& error);

    const std::filesystem::path& path() const { return path_; }
    // The folder as the Windows programs spell it (Z:\...).
    QString windows_path() const;

    // Runs kestrow-cli.exe with `arguments` in `prefix` against `device`'s adb server, and
    // waits at most `seconds` for it.
    WineRun run_cli(const WinePrefix& prefix, const SimulatedDevice& device, const QStringList& arguments,
                    int seconds) const;

    // Runs kestrow-cli.exe with `arguments` and the environment `env` (a prefix's, with
    // whatever the caller adds), and waits at most `seconds` for it.
    WineRun run_cli_alone(const QProcessEnvironment& env, const QStringList& arguments, int seconds) const;

  private:
    void start_cli(QProcess& cli, const QStringList& arguments, int seconds) const;
    std::filesystem::path path_;
};

}  // namespace kestrow::test
