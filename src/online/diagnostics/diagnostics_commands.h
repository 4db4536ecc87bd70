#pragma once
// submit_diagnostics (with the computer's device identifier) and submit_firmware_snapshot.
#include <functional>
#include <string>

#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"

namespace palox::diagnostics {

// The identifier sent with a bundle; the default is the machine's own (compute_device_id).
void register_diagnostics_commands(commands::CommandRegistry& registry, const commands::Services& services,
                                   std::function<std::string()> device_id = {});

}  // namespace palox::diagnostics
