#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/config/document.h"
#include "core/config/settings_table.h"
#include "core/input/input_method.h"
#include "core/screencap/capture_method.h"
#include "core/window/window_target.h"

// Which capture and input methods a target is driven with, decided here and nowhere
// else: an adb device is captured and clicked through adb whatever the Settings say; a
// window never through adb, an "adb" method giving way to the one remembered from
// before a device was chosen (game.prev_*), else to the default. The run, the Debug
// page's grab, the command line and the Run page's switch all ask here.
namespace kestrow {

// Whether a target of the Run page's list is an adb device.
bool is_device_target(const std::optional<WindowTarget>& target);

// The method one side (capture or input) must switch to for a target, or nothing when
// the `configured` one fits it: anything but "adb" gives way to "adb" on a device; on a
// window "adb" gives way to `remembered`, `fallback` when none was; any other method, or
// none, fits a window.
std::optional<std::string> switched_method(bool device, const std::optional<std::string>& configured,
                                           const std::optional<std::string>& remembered,
                                           std::string_view fallback);

// The methods of one target, parsed once, and the configured ones they came from (the
// run says when the target changed them).
struct TargetMethods {
    screencap::ChosenCapture capture;
    input::ChosenInput input;
    screencap::ChosenCapture configured_capture;
    input::ChosenInput configured_input;

    bool switched() const { return capture != configured_capture || input != configured_input; }
};

// The capture method of a device (`device`) or a window target, as `reader` reads the settings.
screencap::ChosenCapture capture_for_target(const Document& doc, bool device, settings::Reader reader);
// Both methods of a device or a window target, as `reader` reads the settings.
TargetMethods methods_for_target(const Document& doc, bool device, settings::Reader reader);

}  // namespace kestrow
