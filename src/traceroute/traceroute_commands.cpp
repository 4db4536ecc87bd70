/*
 * Registers the traceroute_host command, which passes its "address" argument to the function of
 * that name and returns the result as JSON or its error unchanged.
 */
#include "traceroute/traceroute_commands.h"

#include "traceroute/traceroute.h"

namespace palox::traceroute {

void register_traceroute_commands(lib::CommandRegistry& registry, const app::Services&) {
  registry.set_body("traceroute_host", [](const lib::CommandArgs& a, const lib::CallContext&) -> lib::CommandResult {
    auto text = traceroute_host(a.text("address"));
    if (!text) return std::unexpected(text.error());
    return lib::Json(std::move(*text));
  });
}

}  // namespace palox::traceroute
