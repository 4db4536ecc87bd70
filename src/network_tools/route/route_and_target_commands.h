#pragma once
// Bodies of check_route, save_ping_targets and load_ping_targets.
#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"

namespace palox::route {

void register_route_and_target_commands(commands::CommandRegistry& registry, const commands::Services& services);

}  // namespace palox::route
