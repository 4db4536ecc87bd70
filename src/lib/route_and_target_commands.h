#pragma once
// Bodies of check_route, save_ping_targets and load_ping_targets.
#include "app/services.h"
#include "lib/command_registry.h"

namespace palox::lib {

void register_route_and_target_commands(CommandRegistry& registry, const app::Services& services);

}  // namespace palox::lib
