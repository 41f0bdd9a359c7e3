#include <iostream>

#include "app/cli/commands.h"
#include "core/window/target_selection.h"

namespace kestrow::cli {

// Every target a run could bind: game windows first, then adb devices (after the
// emulator port sweep), as the Run page lists them.
int cmd_devices(const CliContext& ctx) {
    const auto targets = discover_windows();
    if (ctx.json) {
        Json list = Json::array();
        for (const auto& t : targets) {
            list.push_back(Json{{"display", t.display()},
                                {"hwnd", t.hwnd},
                                {"title", t.title},
                                {"provider_key", t.provider_key},
                                {"provider_label", t.provider_label},
                                {"device_id", t.device_id}});
        }
        ctx.print_json(Json{{"targets", std::move(list)}});
        return 0;
    }
    for (const auto& t : targets) {
        if (t.provider_key == "adb") {
            std::cout << t.display() << '\n';
        } else {
            std::cout << t.display() << fmt::format("  (0x{:x})", t.hwnd) << '\n';
        }
    }
    if (targets.empty()) std::cout << "no game window and no adb device found\n";
    return 0;
}

const Command kDevicesCommand{.name = "devices",
                              .summary = "game windows and adb devices a run could bind",
                              .options = {shared::kJson},
                              .run = cmd_devices};

}  // namespace kestrow::cli
