#pragma once

#include <optional>
#include <string>

#include "core/adb/adb_client.h"

// Restarting the game on an adb device when the watchdog finds it hung, and telling
// a restart that happened from one that did not: adb prints "device not found" and
// exits 1 for a device that is gone, and the launcher says "monkey aborted" when it
// finds no activity of the package. Only a restart whose two commands both succeeded
// counts as one.
namespace kestrow::engine {

// What went wrong with one restart command's result, or nothing when it succeeded:
// no result at all (adb could not be run, or timed out), a non-zero exit status
// (what adb said on its error stream, else the status), or, for the launch, the
// launcher's own refusal in its output.
std::optional<std::string> restart_step_failure(const std::optional<adb::CompletedProcess>& result,
                                                bool launch);

// "am force-stop PACKAGE", then the launcher activity of PACKAGE through "monkey";
// the launch is not tried after a failed stop. True when both succeeded; a failure is
// logged as a WARNING naming the command and what went wrong. `package` must have
// passed adb::is_package_name (false, with nothing run, otherwise).
bool restart_game(const std::string& serial, const std::string& package);

}  // namespace kestrow::engine
