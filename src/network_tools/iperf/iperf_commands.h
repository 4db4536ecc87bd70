#pragma once
#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"

namespace palox::iperf {

// run_iperf.
void register_iperf_commands(commands::CommandRegistry& registry, const commands::Services& services);

}  // namespace palox::iperf
