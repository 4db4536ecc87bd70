/*
 * Binds the two ping commands to their ping functions: each body takes the address, and for the
 * multiple ping also the count, from the arguments and answers with the result as JSON.
 */
#include "ping/ping_commands.h"

#include "ping/ping.h"
#include "ping/ping_statistics.h"

namespace palox::ping {

void register_ping_commands(lib::CommandRegistry& registry, const app::Services&) {
  registry.set_body("native_ping", [](const lib::CommandArgs& a, const lib::CallContext&) -> lib::CommandResult {
    return lib::Json(ping_result_json(ping_host_once(a.text("address"))));
  });
  registry.set_body("native_ping_multi", [](const lib::CommandArgs& a, const lib::CallContext&) -> lib::CommandResult {
    return lib::Json(multi_ping_result_json(ping_host_multi(a.text("address"), a.u32("count"))));
  });
}

}  // namespace palox::ping
