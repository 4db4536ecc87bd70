#pragma once
// The collector's last poll as the MQTT bridge publishes it.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "collector/poll_figures.h"
#include "integrations/mqtt/terminal_figures.h"

namespace palox::app {

// None until a poll named the terminal; a terminal that stopped answering keeps its identity
// with `connected` false and no figures.
std::optional<mqtt::TerminalFigures> mqtt_figures_of_last_poll();
// One snapshot in Home Assistant's units, over the identity last known.
mqtt::TerminalFigures mqtt_figures_from(const collector::PollSnapshot& snapshot, const mqtt::TerminalFigures& known);
// The name the user gave the terminal on the page (`devices.<id>.name` of the stored settings);
// empty when none, or only blanks, was given.
std::string own_terminal_name(const nlohmann::json& settings, const std::string& terminal_id);

}  // namespace palox::app
