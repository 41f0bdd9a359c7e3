#include <QString>

#include <iostream>

#include "app/cli/commands.h"
#include "app/cli/target_binding.h"
#include "core/config/settings_table.h"
#include "core/input/input_simulator.h"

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
// (the mapping depends on it), the point is mapped with game_to_screen and handed to the
// configured input method.
int cmd_tap(const CliContext& ctx) {
    const int x = coordinate(ctx, 0, "X");
    const int y = coordinate(ctx, 1, "Y");
    BoundTarget target = bind_target(ctx);
    const Frame frame = target.capturer->capture_game_area();
    if (target.target.is_device() && cv::countNonZero(frame.reshape(1)) == 0) {
        // Without a screenshot the device's size is unknown and the point can't be mapped.
        throw CliError{"no screenshot from " + target.description +
                       ", so the point can't be mapped; nothing tapped"};
    }
    const Size resolution = target.capturer->get_resolution();
    const Point mapped = target.capturer->game_to_screen(x, y);
    InputSimulator input(target.input_method, target.target);
    input.set_keep_mouse(
        settings::value<bool>(*ctx.document(), settings::keys::KEEP_MOUSE, settings::Reader::Cli));
    input.click_at(mapped.x, mapped.y, resolution.width, resolution.height);
    input.close();
    target.capturer->close();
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
