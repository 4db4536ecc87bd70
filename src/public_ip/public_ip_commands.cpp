/*
 * Registers the body of "fetch_public_ip", which ignores its arguments and answers the lookup's
 * result as JSON, passing a lookup error through unchanged.
 */
#include "public_ip/public_ip_commands.h"

#include "public_ip/public_ip.h"

namespace palox::public_ip {

void register_public_ip_commands(lib::CommandRegistry& registry, const app::Services&) {
  registry.set_body("fetch_public_ip", [](const lib::CommandArgs&, const lib::CallContext&) -> lib::CommandResult {
    auto info = fetch_public_ip_info();
    if (!info) return std::unexpected(info.error());
    return lib::Json(public_ip_info_json(*info));
  });
}

}  // namespace palox::public_ip
