#pragma once
// The firmware-report command.
#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"

namespace palox::firmware {

// collect_firmware_report {dish, router}: the report document as JSON text.
void register_firmware_commands(commands::CommandRegistry& registry, const commands::Services& services);

}  // namespace palox::firmware
