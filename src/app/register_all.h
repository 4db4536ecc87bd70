#pragma once
#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"
#include "shell/commands/dispatcher.h"
#include "app/run_app.h"
#include "app/tray_rules.h"

namespace palox::app {

// The services of this build: identifier, per-user folders, the runtime; no shell yet.
commands::Services make_services(commands::AsyncRuntime& runtime);

// Plugs every module's command bodies into the registry.
void register_all_commands(commands::CommandRegistry& registry, const commands::Services& services);

// Gives the collector the card's public-IP refresh and idle tear-down (done by
// register_all_commands).
void install_glance_feed(const commands::Services& services);

// The tray's way to the glance card: toggle, tray rectangle, tooltip.
GlanceHooks glance_tray_hooks(const commands::Services& services);

// The shell's invoke handler over the dispatcher: an unknown name answers "Command X not found".
shell::InvokeHandler invoke_handler(commands::Dispatcher& dispatcher);

// The setup step's hooks (database, retention, tray and window rules).
app::SetupHooks make_setup_hooks(const commands::Services& services);

}  // namespace palox::app
