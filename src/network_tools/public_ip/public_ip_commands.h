#pragma once
#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"

namespace palox::public_ip {

// fetch_public_ip.
void register_public_ip_commands(commands::CommandRegistry& registry, const commands::Services& services);

}  // namespace palox::public_ip
