#pragma once
#include <cstdint>
#include <string>

#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"

namespace palox::database {

// Session list, overview, range, deletion, recovery list, bookmarks, markers and snapshots.
void register_session_commands(commands::CommandRegistry& registry, const commands::Services& services);

// Epoch milliseconds as "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC; empty when the year is out of calendar range.
std::string utc_millis_text(std::int64_t epoch_ms);

}  // namespace palox::database
