#pragma once
// Keeps the terminal polled while no page is open, for the tools outside the program (the
// metrics endpoint, the MQTT bridge). The page hands the back end its device settings when it
// starts; without a page they are read here from the stored settings file instead.
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "collector/records.h"
#include "shell/commands/command_context.h"
#include "utils/result.h"

namespace palox::app {

// The stored settings file of the page (config.json in the data folder) as one object; an
// empty object when it is missing or unreadable. The page stays its one writer.
nlohmann::json read_stored_settings(const std::filesystem::path& app_data);

// The targets the page last saved (ping-targets.json beside the store, its list from the router)
// and the user's own from the settings, as the page hands them to the collector; only the user's
// own when the page never saved a list.
std::vector<collector::PingTarget> stored_ping_targets(const std::filesystem::path& app_data,
                                                       const nlohmann::json& settings);

// Applies the stored device settings (addresses, time-outs, interface) and starts the
// collector with the stored poll interval. Calling it again changes nothing.
utils::Status keep_terminal_polled(const commands::Services& services);

}  // namespace palox::app
