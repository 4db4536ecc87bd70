#pragma once
// save_report, list_reports, delete_report, open_report, export_report_to_downloads.
#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"

namespace palox::reports {

void register_report_store_commands(commands::CommandRegistry& registry, const commands::Services& services);

}  // namespace palox::reports
