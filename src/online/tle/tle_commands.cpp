/*
 * Connects the fetch command to the TLE download: a call takes the current time, obtains a
 * transfer function and passes both on with the settings.
 */
#include "online/tle/tle_commands.h"

#include <chrono>

#include "online/tle/tle_fetch.h"

namespace palox::tle {

void register_tle_commands(commands::CommandRegistry& registry, const commands::Services& services) {
  // The path is copied into the lambda, which runs after registration and so does not depend on
  // services staying alive.
  registry.set_body("fetch_tle_data", [app_data = services.paths.app_data](
                                          const commands::CommandArgs&, const commands::CallContext&) -> commands::CommandResult {
    const auto now_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    auto get = make_curl_tle_get();
    if (!get) return std::unexpected("Failed to build HTTP client: " + get.error());
    PALOX_TRY_ASSIGN(auto text, fetch_tle_data(app_data, now_ms, tle_settings(), *get));
    return commands::Json(std::move(text));
  });
}

}  // namespace palox::tle
