#pragma once
// The MQTT bridge with Home Assistant discovery, one of the connections to other tools that
// integrations.h starts and stops.
#include <functional>
#include <optional>
#include <string>

#include "shell/commands/command_context.h"

namespace palox::app {

// Makes the MQTT service over its settings file, the credential store and the collector's last
// poll, and starts it; `mqtt_broker` is --mqtt-broker's URL.
std::function<void()> connections_starter(const commands::Services& services, std::optional<std::string> mqtt_broker);

// Ends the MQTT connection with "offline" for the quit.
void stop_connections();

}  // namespace palox::app
