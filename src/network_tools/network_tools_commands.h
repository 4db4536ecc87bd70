#pragma once
#include "app/services.h"
#include "lib/command_registry.h"

namespace palox::network_tools {

// dns_lookup, check_port.
void register_network_tools_commands(lib::CommandRegistry& registry, const app::Services& services);

}  // namespace palox::network_tools
