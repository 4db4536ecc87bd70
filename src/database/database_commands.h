#pragma once
#include "app/services.h"
#include "lib/command_registry.h"

namespace palox::database {

// Batch inserts and the telemetry, chart, ping and router reads.
void register_database_commands(lib::CommandRegistry& registry, const app::Services& services);

}  // namespace palox::database
