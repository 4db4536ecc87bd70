#pragma once
#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"

namespace palox::traceroute {

// traceroute_host.
void register_traceroute_commands(commands::CommandRegistry& registry, const commands::Services& services);

}  // namespace palox::traceroute
