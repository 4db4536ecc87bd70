/*
 * Declares the function that installs the fetch_tle_data command body in the registry.
 */
#pragma once
// fetch_tle_data.
#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"

namespace palox::tle {

void register_tle_commands(commands::CommandRegistry& registry, const commands::Services& services);

}  // namespace palox::tle
