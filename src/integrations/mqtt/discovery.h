#pragma once
// Home Assistant's MQTT discovery: the retained configs that make every figure an entity of one
// device per terminal, and the state document they read.
#include <string>
#include <vector>

#include "integrations/mqtt/terminal_figures.h"

namespace palox::mqtt {

struct Message {
  std::string topic;
  std::string payload;
  bool retain = true;
  bool operator==(const Message&) const = default;
};

struct Topics {
  std::string discovery_prefix = "homeassistant";
  std::string client_node;  // this program: names its availability topic
};

// "palox/<client>/availability": "online" while connected, the last will "offline".
std::string availability_topic(const Topics& topics);
// "palox/<client>/<terminal>/state": one JSON document with every figure.
std::string state_topic(const Topics& topics, const TerminalFigures& figures);
// The terminal id as a topic level and an id fragment: [A-Za-z0-9_-] only.
std::string node_id(const std::string& terminal_id);
// A discovery prefix the user gave: trimmed of slashes; empty, wildcards or odd characters refused.
std::optional<std::string> discovery_prefix_problem(const std::string& prefix);

// One config per figure, per known alert and per alert the terminal named; none without a
// terminal id.
std::vector<Message> discovery_configs(const Topics& topics, const TerminalFigures& figures);
// The state document: figures in Home Assistant's units, null where absent; "ON"/"OFF" for
// the binary sensors.
Message state_message(const Topics& topics, const TerminalFigures& figures);

}  // namespace palox::mqtt
