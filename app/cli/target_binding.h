#pragma once

#include <memory>
#include <string>

#include "app/cli/cli_context.h"
#include "core/control/controller.h"
#include "core/window/target_binding.h"

// How `capture` and `tap` find their target, the way a run binds it: --device SERIAL
// selects that adb device, --window TITLE the window with that title (exact, else the
// first title containing it); with neither the first game window, else the first adb
// device, is selected. The selection is then bound as a run binds it (TargetBinding),
// to a controller with the methods the target needs (target_methods.h), as
// `kestrow-cli run` and the Run page decide them.
namespace kestrow::cli {

struct BoundTarget {
    TargetBinding target;
    std::unique_ptr<Controller> controller;  // captures the target, and clicks it when asked to
    std::string capture_method;
    std::string input_method;
    std::string description;  // "device SERIAL" or "window 'TITLE' (0x...)"
};

// Whether the command clicks the target, or only captures it.
enum class Clicks { No, Yes };

// Throws CliError when no target can be found.
BoundTarget bind_target(const CliContext& ctx, Clicks clicks);

}  // namespace kestrow::cli
