/*
 * Binds the command traceroute_host to a trace of its "address" argument. The body blocks until
 * the program ends, then returns the raw text as the answer or passes the error on.
 */
#include "network_tools/traceroute/traceroute_commands.h"

#include "network_tools/traceroute/traceroute.h"

namespace palox::traceroute {

void register_traceroute_commands(commands::CommandRegistry& registry, const commands::Services&) {
  registry.set_body("traceroute_host",
                    [](const commands::CommandArgs& a, const commands::CallContext&) -> commands::CommandResult {
                      PALOX_TRY_ASSIGN(auto text, traceroute_host(a.text("address")));
                      return commands::Json(std::move(text));
                    });
}

}  // namespace palox::traceroute
