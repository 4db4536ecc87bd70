#pragma once
#include "app/services.h"
#include "lib/command_registry.h"

namespace palox::iperf {

// run_iperf.
void register_iperf_commands(lib::CommandRegistry& registry, const app::Services& services);

}  // namespace palox::iperf
