#pragma once
#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"

namespace palox::database {

// Batch inserts and the telemetry, chart, ping and router reads.
void register_database_commands(commands::CommandRegistry& registry, const commands::Services& services);

}  // namespace palox::database
