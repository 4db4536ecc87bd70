#pragma once
#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"

namespace palox::network_tools {

// dns_lookup, check_port.
void register_network_tools_commands(commands::CommandRegistry& registry, const commands::Services& services);

}  // namespace palox::network_tools
