/*
 * Binds the command fetch_public_ip to a lookup without arguments. The settings are read anew on
 * each call, and a failed lookup ends the body before any JSON is built.
 */
#include "network_tools/public_ip/public_ip_commands.h"

#include "network_tools/public_ip/public_ip.h"

namespace palox::public_ip {

void register_public_ip_commands(commands::CommandRegistry& registry, const commands::Services&) {
  registry.set_body("fetch_public_ip",
                    [](const commands::CommandArgs&, const commands::CallContext&) -> commands::CommandResult {
                      PALOX_TRY_ASSIGN(auto info, fetch_public_ip_info());
                      return commands::Json(public_ip_info_json(info));
                    });
}

}  // namespace palox::public_ip
