#pragma once
#include "app/services.h"
#include "lib/command_registry.h"

namespace palox::public_ip {

// fetch_public_ip.
void register_public_ip_commands(lib::CommandRegistry& registry, const app::Services& services);

}  // namespace palox::public_ip
