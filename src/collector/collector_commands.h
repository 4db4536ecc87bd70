#pragma once
#include <cstdint>
#include <string>

#include "collector/collector_state.h"
#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"
#include "utils/result.h"

namespace palox::collector {

// What a start of the collector sets; a start that finds it running only updates these.
struct CollectionStart {
  std::uint64_t poll_ms = kDefaultPollMs;
  std::string device_id;  // empty: taken from the dish's first status answer
  std::optional<bool> router_absent, auto_session;
};

// Starts the collector (or updates the running one), as start_collector does. The tools
// outside the program call it so that the terminal is polled while no page is open.
utils::Status start_collection(const CollectionStart& start, const commands::Services& services);

// The collector's control commands and set_collector_notifications.
void register_collector_commands(commands::CommandRegistry& registry, const commands::Services& services);

}  // namespace palox::collector
