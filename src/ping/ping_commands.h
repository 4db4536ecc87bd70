#pragma once
#include "app/services.h"
#include "lib/command_registry.h"

namespace palox::ping {

// native_ping, native_ping_multi.
void register_ping_commands(lib::CommandRegistry& registry, const app::Services& services);

}  // namespace palox::ping
