#pragma once
// The MQTT bridge's part of the integrations benchmark: what the bridge does with the last poll's
// figures at its state interval (turn them into Home Assistant's units through the program's own
// adapter, build the state message, hand it to a client that drops it); the discovery configs go
// out once a connection, not each interval, and are left out.
#include <functional>

#include "collector/poll_figures.h"

namespace palox::bench {

// Called once a second with the current snapshot; none: no MQTT in this build.
std::function<void(const collector::PollSnapshot&)> make_mqtt_publisher();

}  // namespace palox::bench
