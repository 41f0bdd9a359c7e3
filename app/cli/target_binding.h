#pragma once

#include <memory>
#include <string>

#include "app/cli/cli_context.h"
#include "core/input/input_simulator.h"
#include "core/screencap/screen_capturer.h"
#include "core/window/target_binding.h"

// How `capture` and `tap` find their target, the way a run binds it: --device SERIAL
// selects that adb device, --window TITLE the window with that title (exact, else the
// first title containing it); with neither the first game window, else the first adb
// device, is selected. The selection is then bound as a run binds it (TargetBinding),
// with the methods the target needs: the adb ones for a device; for a window the
// configured ones, an "adb" one giving way to the method remembered before a device
// was chosen, else to the default, as `kestrow-cli run` and the Run page do.
namespace kestrow::cli {

struct BoundTarget {
    TargetBinding target;  // the capturer is bound to it; so is the input, when one is made
    std::unique_ptr<ScreenCapturer> capturer;
    std::string capture_method;
    std::string input_method;
    std::string description;  // "device SERIAL" or "window 'TITLE' (0x...)"
};

// Throws CliError when no target can be found.
BoundTarget bind_target(const CliContext& ctx);

}  // namespace kestrow::cli
