#pragma once
// The collector's last poll as the MQTT bridge publishes it.
#include <optional>

#include "collector/poll_figures.h"
#include "integrations/mqtt/terminal_figures.h"

namespace palox::app {

// None until a poll named the terminal; a terminal that stopped answering keeps its identity
// with `connected` false and no figures.
std::optional<mqtt::TerminalFigures> mqtt_figures_of_last_poll();
// One snapshot in Home Assistant's units, over the identity last known.
mqtt::TerminalFigures mqtt_figures_from(const collector::PollSnapshot& snapshot, const mqtt::TerminalFigures& known);

}  // namespace palox::app
