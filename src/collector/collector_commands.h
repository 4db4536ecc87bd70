#pragma once
#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"

namespace palox::collector {

// The collector's control commands and set_collector_notifications.
void register_collector_commands(commands::CommandRegistry& registry, const commands::Services& services);

}  // namespace palox::collector
