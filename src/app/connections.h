#pragma once
// Connections to the tools people already run (MQTT with Home Assistant discovery), started by
// the setup step.
#include <functional>
#include <optional>
#include <string>

#include "shell/commands/command_context.h"

namespace palox::app {

// The setup step's start_connections hook: the MQTT service over the settings file, the
// credential store and the collector's last poll; `mqtt_broker` is --mqtt-broker's URL.
std::function<void()> connections_starter(const commands::Services& services, std::optional<std::string> mqtt_broker);

// Ends the MQTT connection with "offline" for the quit.
void stop_connections();

}  // namespace palox::app
