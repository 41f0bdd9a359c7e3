#pragma once

#include "app/cli/cli_context.h"

namespace kestrow::cli {

int cmd_detect(const CliContext& ctx);
int cmd_match(const CliContext& ctx);
int cmd_rules(const CliContext& ctx);
int cmd_config(const CliContext& ctx);
int cmd_devices(const CliContext& ctx);
int cmd_capture(const CliContext& ctx);
int cmd_tap(const CliContext& ctx);
int cmd_run(const CliContext& ctx);
int cmd_ocr(const CliContext& ctx);
int cmd_history(const CliContext& ctx);
int cmd_templates(const CliContext& ctx);

}  // namespace kestrow::cli
