#pragma once

#include "app/cli/cli_context.h"
#include "app/cli/command_line.h"

// Every command of the companion, each declared beside its code.
namespace kestrow::cli {

extern const Command kDetectCommand;
extern const Command kMatchCommand;
extern const Command kRulesCommand;
extern const Command kConfigCheckCommand;
extern const Command kConfigShowCommand;
extern const Command kRunCommand;
extern const Command kHistoryCommand;
extern const Command kDevicesCommand;
extern const Command kCaptureCommand;
extern const Command kTapCommand;
extern const Command kOcrCommand;
extern const Command kTemplatesStatusCommand;
extern const Command kTemplatesAddCommand;
extern const Command kTemplatesUndoCommand;
extern const Command kTemplatesTestCommand;
extern const Command kTemplatesLabelCommand;
extern const Command kTemplatesCheckCommand;

// The commands in the order the usage text lists them.
inline const Command* const kCommands[] = {
    &kDetectCommand,         &kMatchCommand,         &kRulesCommand,         &kConfigCheckCommand,
    &kConfigShowCommand,     &kRunCommand,           &kHistoryCommand,       &kDevicesCommand,
    &kCaptureCommand,        &kTapCommand,           &kOcrCommand,           &kTemplatesStatusCommand,
    &kTemplatesAddCommand,   &kTemplatesUndoCommand, &kTemplatesTestCommand, &kTemplatesLabelCommand,
    &kTemplatesCheckCommand,
};

}  // namespace kestrow::cli
