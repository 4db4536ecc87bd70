#pragma once
#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"

namespace palox::ping {

// native_ping, native_ping_multi.
void register_ping_commands(commands::CommandRegistry& registry, const commands::Services& services);

}  // namespace palox::ping
