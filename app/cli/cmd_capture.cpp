#include <iostream>

#include "app/cli/commands.h"
#include "app/cli/target_binding.h"
#include "core/matcher/image_io.h"

namespace kestrow::cli {

// One game-area frame of the bound target, as a run sees it, written as PNG.
int cmd_capture(const CliContext& ctx) {
    const std::string out = ctx.arg(0, "OUT.png");
    BoundTarget target = bind_target(ctx, Clicks::No);
    const Frame frame = target.controller->screencap();
    target.controller.reset();
    // A failed capture is a black frame; say so rather than pass it off as a picture.
    const bool blank = cv::countNonZero(frame.reshape(1)) == 0;
    if (!imwrite_unicode(path_from_utf8(out), frame)) throw CliError{"cannot write " + out};
    if (ctx.json) {
        ctx.print_json(Json{{"path", out},
                            {"width", frame.cols},
                            {"height", frame.rows},
                            {"target", target.description},
                            {"capture_method", target.capture_method},
                            {"blank", blank}});
    } else {
        std::cout << frame.cols << "x" << frame.rows << '\n';
    }
    if (blank) {
        std::cerr << "kestrow-cli capture: the frame is black: nothing could be captured from "
                  << target.description << " (run with --log for the reason)\n";
        return 1;
    }
    return 0;
}

const Command kCaptureCommand{.name = "capture",
                              .arguments = "OUT.png",
                              .summary = "one game-area frame of the target, as PNG; prints its size",
                              .options = {shared::kDevice, shared::kWindow, shared::kJson},
                              .run = cmd_capture};

}  // namespace kestrow::cli
