#pragma once
#include "app/services.h"
#include "lib/command_registry.h"

namespace palox::collector {

// The collector's control commands (all but set_collector_notifications).
void register_collector_commands(lib::CommandRegistry& registry, const app::Services& services);

}  // namespace palox::collector
