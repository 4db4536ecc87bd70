#pragma once
// Bodies of save_router_history and load_router_history.
#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"

namespace palox::router_history {

void register_router_history_commands(commands::CommandRegistry& registry, const commands::Services& services);

}  // namespace palox::router_history
