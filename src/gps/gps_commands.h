#pragma once
#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"
#include "gps/gps_control.h"

namespace palox::gps {

// The process-wide source control, made by the first call with the hooks given then.
GpsControl& gps_control(const GpsHooks& hooks);

// gps_set_source, gps_stop_source, gps_get_status, gps_list_serial_ports over control.
void register_gps_commands(commands::CommandRegistry& registry, GpsControl& control);

// Hooks that emit through the shell of services to every window.
std::function<void(std::string_view, const nlohmann::ordered_json&)> shell_emitter(const commands::Services& services);

}  // namespace palox::gps
