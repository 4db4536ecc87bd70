#pragma once
#include "app/services.h"
#include "lib/command_registry.h"
#include "lib/run_app.h"

namespace palox::app {

// The services of this build: identifier, per-user folders, the runtime; no shell yet.
Services make_services(lib::AsyncRuntime& runtime);

// Plugs every module's command bodies into the registry.
void register_all_commands(lib::CommandRegistry& registry, const Services& services);

// The setup step's hooks (database, retention, tray and window rules).
lib::SetupHooks make_setup_hooks(const Services& services);

}  // namespace palox::app
