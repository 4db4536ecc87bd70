#pragma once
// fetch_weather, validate_weather_key and geocode_location.
#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"

namespace palox::weather {

void register_weather_commands(commands::CommandRegistry& registry, const commands::Services& services);

}  // namespace palox::weather
