#pragma once
#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"

namespace palox::pdf {

// generate_pdf_report, typeset by the Node worker and opened with xdg-open.
void register_pdf_commands(commands::CommandRegistry& registry, const commands::Services& services);

}  // namespace palox::pdf
