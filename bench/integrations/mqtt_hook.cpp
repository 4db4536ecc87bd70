#include "integrations/mqtt_hook.h"

namespace palox::bench {

std::function<void(const collector::PollSnapshot&)> make_mqtt_publisher() { return {}; }

}  // namespace palox::bench
