#pragma once

#include <memory>
#include <optional>

#include "core/input/input_method.h"
#include "core/platform/platform.h"
#include "core/screencap/capture_method.h"
#include "core/screencap/screencap_backend.h"
#include "core/window/target_binding.h"

// One controller per target: it owns the target's capture, its clicks and the mapping
// of a frame point to the target, so that capture and clicks can never act on two
// targets. A window is captured and clicked with the methods decided for it
// (target_methods.h) and followed when the game re-creates it; an adb device is
// captured and tapped through adb. Used by one thread at a time; never raises.
namespace kestrow {

class Controller {
  public:
    virtual ~Controller() = default;

    // The game area's frame; a failed capture is a black frame.
    virtual Frame screencap() = 0;
    // The size of the last frame handed out (the base size before the first).
    virtual Size resolution() const = 0;
    // A point of the last frame in the target's coordinates: the screen's for a window,
    // the device's pixels for a device.
    virtual Point to_target(Point frame_point) const = 0;
    // One left click at a point of the last frame, mapped to the target and delivered; a
    // click that cannot be delivered is dropped with a line saying so.
    virtual void click(Point frame_point) = 0;
    // Whether the target is gone, as the last capture found it: the game window closed and
    // not found again, or the adb device no longer listed. Frames are blank meanwhile.
    virtual bool target_lost() const = 0;
    // Gives a controller built without clicks its input side, bound to the same target:
    // a run makes it once the templates are loaded, after the capture's lines.
    virtual void attach_input(input::ChosenInput input, bool keep_mouse) = 0;
};

// How a controller is built: the window's methods (a device always uses adb) and the
// mouse setting of the clicks.
struct ControllerSetup {
    screencap::ChosenCapture capture = screencap::chosen(screencap::DEFAULT);
    // Nothing: the controller only captures (the Debug page's grab), and drops clicks.
    std::optional<input::ChosenInput> input;
    bool keep_mouse = false;
};

// The controller of a bound target: a device's, else a window's. A binding to nothing
// captures as an unbound capturer does and drops its clicks.
std::unique_ptr<Controller> make_controller(const TargetBinding& target, const ControllerSetup& setup);

}  // namespace kestrow
