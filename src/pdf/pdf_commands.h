#pragma once
#include "app/services.h"
#include "lib/command_registry.h"

namespace palox::pdf {

// generate_pdf_report, typeset by the Node worker and opened with xdg-open.
void register_pdf_commands(lib::CommandRegistry& registry, const app::Services& services);

}  // namespace palox::pdf
