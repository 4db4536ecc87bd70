/*
 * Connects the gps_* commands to one GpsControl and sends its events to the application's windows.
 * Command bodies only translate: arguments become a config, errors become command errors, and the
 * control does the work.
 */
#include "gps/gps_commands.h"

#include "shell/commands/command_args.h"

namespace palox::gps {

GpsControl& gps_control(const GpsHooks& hooks) {
  // Never deleted, so no destructor runs at process exit. Hooks passed on later calls are ignored.
  static GpsControl* control = new GpsControl(hooks, system_serial_platform());  // lives for the process
  return *control;
}

std::function<void(std::string_view, const nlohmann::ordered_json&)> shell_emitter(const commands::Services& services) {
  return [shell = services.shell](std::string_view event, const nlohmann::ordered_json& payload) {
    shell->with([&](shell::Shell& s) {
      s.emit_to("main", event, payload);
      // The second window may be closed, so its existence is checked at each event.
      if (s.window_exists("glance")) s.emit_to("glance", event, payload);
    });
  };
}

// The bodies capture control by reference, so it must outlive the registry's use of them.
void register_gps_commands(commands::CommandRegistry& registry, GpsControl& control) {
  registry.set_body("gps_set_source", [&control](const commands::CommandArgs& args, const commands::CallContext&) -> commands::CommandResult {
    auto config = read_gps_source_config(args.object("config"));
    // Only a malformed config is reported as an argument error; a failed start passes through
    // unchanged.
    if (!config) return std::unexpected(commands::invalid_args_text("gps_set_source", "config", config.error()));
    PALOX_TRY(control.set_source(*config));
    return commands::Json(nullptr);
  });
  registry.set_body("gps_stop_source", [&control](const commands::CommandArgs&, const commands::CallContext&) -> commands::CommandResult {
    control.stop_source();
    return commands::Json(nullptr);
  });
  registry.set_body("gps_get_status", [&control](const commands::CommandArgs&, const commands::CallContext&) -> commands::CommandResult {
    return control.status();
  });
  registry.set_body("gps_list_serial_ports", [&control](const commands::CommandArgs&, const commands::CallContext&) -> commands::CommandResult {
    return control.list_serial_ports();
  });
}

}  // namespace palox::gps
