#pragma once
#include "app/services.h"
#include "lib/command_registry.h"

namespace palox::traceroute {

// traceroute_host.
void register_traceroute_commands(lib::CommandRegistry& registry, const app::Services& services);

}  // namespace palox::traceroute
