#pragma once
#include "commands/command_context.h"
#include "commands/command_registry.h"

namespace palox::traceroute {

// traceroute_host.
void register_traceroute_commands(commands::CommandRegistry& registry, const commands::Services& services);

}  // namespace palox::traceroute
