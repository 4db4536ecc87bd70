#pragma once
// submit_analytics: the page's analytics document to the account service.
#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"

namespace palox::analytics {

void register_analytics_commands(commands::CommandRegistry& registry, const commands::Services& services);

}  // namespace palox::analytics
