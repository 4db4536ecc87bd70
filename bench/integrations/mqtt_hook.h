#pragma once
// The MQTT bridge's part of the integrations benchmark: what the bridge does with the last poll's
// figures at its state interval (build its messages, hand them to its client). Empty until the
// bridge fills it in mqtt_hook.cpp; the benchmark then says MQTT was not measured.
#include <functional>

#include "collector/poll_figures.h"

namespace palox::bench {

// Called once a simulated second with the current snapshot; none: no MQTT in this build.
std::function<void(const collector::PollSnapshot&)> make_mqtt_publisher();

}  // namespace palox::bench
