#pragma once
// The program's spine: from process entry to the shell's event loop, and the setup
// step that prepares the process-wide resources before the first window shows.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "shell/shell_commands/app_state.h"
#include "shell/core/plugin_service.h"
#include "shell/core/shell.h"
#include "utils/result.h"

namespace palox::app {

// What the setup step calls out to; each module fills its own hook.
struct SetupHooks {
  std::function<shell::Status()> open_database;
  std::function<void()> run_startup_retention;
  std::function<void()> run_daily_retention;
  std::function<void(shell::Shell&, const std::string& item_id)> on_tray_menu;
  std::function<void(shell::Shell&, const shell::TrayIconEvent&)> on_tray_icon;
  std::function<void(shell::Shell&, const shell::WindowEvent&)> on_main_window_event;
  std::vector<std::uint8_t> tray_icon_png;  // decoded by the setup step
  // What the desktop user is told when the setup fails (the database's folder is known here).
  shell::SetupFailureExplainer explain_failure;
  // The connections to other tools (metrics endpoint, MQTT), started last; a failure of one is
  // its own message, never the setup's.
  std::function<void()> start_integrations;
};

// The credential store's service name for an application identifier.
std::string secret_service_name_for(const std::string& identifier, const config::KnownIdentifiers& known);

// True when some launch argument is exactly "--hidden".
bool is_hidden_launch(const std::vector<std::string>& args);

// The tray menu: three items shown as Glance, Open, Quit.
std::vector<shell::MenuItem> tray_menu_items();

// Checks that the tray image is a PNG that decodes; the error is the decoder's text.
shell::Status decode_tray_icon(const std::vector<std::uint8_t>& png);

shell::Status setup_app(shell::Shell& shell, const config::AppContext& context, const std::vector<std::string>& args,
                        const SetupHooks& hooks, shell_commands::AppState& state);

struct RunOptions {
  shell::ShellBuilder* builder = nullptr;
  std::function<utils::Result<config::AppContext>()> build_context;
  std::vector<std::string> args;  // launch arguments without the program name
  SetupHooks hooks;
  shell::InvokeHandler invoke;  // the dispatcher, wrapped by the caller
  // Runs once the event loop has ended, while the shell still exists: stop what emits to it.
  std::function<void()> on_loop_end;
  // The updater plugin, registered in the updater's place of the plugin order.
  std::shared_ptr<shell::PluginService> updater;
};

// Registers the plugins, installs the setup step and the invoke handler, builds the
// configuration on its own 8 MiB thread, builds the shell and runs its event loop.
// Returns the exit code (101 when the configuration could not be built).
int run_app(RunOptions options);

// The plugins in registration order, with their settings.
std::vector<shell::PluginSpec> plugin_registrations();

}  // namespace palox::app
