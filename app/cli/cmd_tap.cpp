#include <QString>

#include <iostream>

#include "app/cli/commands.h"
#include "app/cli/target_binding.h"

namespace kestrow::cli {

namespace {

int coordinate(const CliContext& ctx, int index, const char* what) {
    bool ok = false;
    const int value = QString::fromStdString(ctx.arg(index, what)).toInt(&ok);
    if (!ok) throw CliError{std::string(what) + ": not a whole number: " + ctx.arg(index, what), 2};
    return value;
}

}  // namespace

// One click at a frame point, through the same path as a run: a frame is captured first
// (the mapping depends on it), then the target's controller maps the point and clicks it
// with the input method the target needs.
int cmd_tap(const CliContext& ctx) {
    const int x = coordinate(ctx, 0, "X");
    const int y = coordinate(ctx, 1, "Y");
    BoundTarget target = bind_target(ctx, Clicks::Yes);
    const Frame frame = target.controller->screencap();
    if (target.target.is_device() && cv::countNonZero(frame.reshape(1)) == 0) {
        // Without a screenshot the device's size is unknown and the point can't be mapped.
        throw CliError{"no screenshot from " + target.description +
                       ", so the point can't be mapped; nothing tapped"};
    }
    const Point mapped = target.controller->to_target({x, y});
    target.controller->click({x, y});
    target.controller.reset();
    const char* space = target.target.is_device() ? "device" : "screen";
    if (ctx.json) {
        ctx.print_json(Json{{"frame", {x, y}},
                            {space, {mapped.x, mapped.y}},
                            {"target", target.description},
                            {"input_method", target.input_method}});
    } else {
        std::cout << "frame (" << x << ", " << y << ") -> " << space << " (" << mapped.x << ", " << mapped.y
                  << ")\n";
    }
    return 0;
}

const Command kTapCommand{.name = "tap",
                          .arguments = "X Y",
                          .summary = "one click at a frame point, mapped as a run maps it",
                          .options = {shared::kDevice, shared::kWindow, shared::kJson},
                          .run = cmd_tap};

}  // namespace kestrow::cli
