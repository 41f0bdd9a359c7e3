#pragma once

#include <memory>
#include <string>

#include "app/cli/cli_context.h"
#include "core/input/input_simulator.h"
#include "core/screencap/screen_capturer.h"

// How `capture` and `tap` find their target, the way a run binds it: --device SERIAL
// selects that adb device, --window TITLE the window with that title (exact, else the
// first title containing it); with neither the selection is resolved as a run would
// (the first game window, else the first adb device). A device is driven with the adb
// methods; a window with the configured methods (the adb ones swapped for the defaults,
// as the Run page does when a window is chosen).
namespace kestrow::cli {

struct BoundTarget {
    std::unique_ptr<ScreenCapturer> capturer;
    std::string capture_method;
    std::string input_method;
    std::string serial;       // set for a device
    WindowHandle hwnd = 0;    // set for a window
    std::string description;  // "device SERIAL" or "window 'TITLE' (0x...)"
};

// Throws CliError when no target can be found.
BoundTarget bind_target(const CliContext& ctx);

}  // namespace kestrow::cli
