/*
 * Binds native_ping to a single echo request and native_ping_multi to a burst of the requested
 * count. Both bodies wait for ping to end, use the default program runner and return the result as
 * JSON.
 */
#include "network_tools/ping/ping_commands.h"

#include "network_tools/ping/ping.h"
#include "network_tools/ping/ping_statistics.h"

namespace palox::ping {

void register_ping_commands(commands::CommandRegistry& registry, const commands::Services&) {
  registry.set_body("native_ping", [](const commands::CommandArgs& a, const commands::CallContext&) -> commands::CommandResult {
    return commands::Json(ping_result_json(ping_host_once(a.text("address"))));
  });
  registry.set_body("native_ping_multi", [](const commands::CommandArgs& a, const commands::CallContext&) -> commands::CommandResult {
    return commands::Json(multi_ping_result_json(ping_host_multi(a.text("address"), a.u32("count"))));
  });
}

}  // namespace palox::ping
