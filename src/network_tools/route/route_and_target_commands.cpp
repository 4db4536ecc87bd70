/*
 * Connects three command names to the route check and the saved target list. What the bodies need
 * is made once at registration and captured by value, so they do not depend on the services
 * reference afterwards.
 */
#include "network_tools/route/route_and_target_commands.h"

#include <memory>

#include "network_tools/route/ping_target_file.h"
#include "network_tools/route/route_check.h"
#include "utils/result.h"

namespace palox::route {

using commands::Json;

void register_route_and_target_commands(commands::CommandRegistry& registry, const commands::Services& services) {
  // The captured shared_ptr keeps the object alive as long as the command body, since
  // RouteCheckDeps holds only a raw pointer to it.
  std::shared_ptr<const platform::NetworkInterfaces> interfaces = platform::make_system_network_interfaces();
  registry.set_body("check_route", [interfaces](const commands::CommandArgs& a, const commands::CallContext&) -> commands::CommandResult {
    RouteCheckDeps deps;
    deps.interfaces = interfaces.get();
    return Json(route_check_json(check_route(a.text("address"), deps)));
  });

  // Beside the database in the per-user data folder.
  const PingTargetFile file(services.paths.app_data);
  // Saving and loading each capture a copy of the same folder path, so they agree on the file.
  registry.set_body("save_ping_targets", [file](const commands::CommandArgs& a, const commands::CallContext&) -> commands::CommandResult {
    PALOX_TRY(file.save(a.text("data")));
    return nullptr;
  });
  registry.set_body("load_ping_targets", [file](const commands::CommandArgs&, const commands::CallContext&) -> commands::CommandResult {
    PALOX_TRY_ASSIGN(auto text, file.load());
    return Json(std::move(text));
  });
}

}  // namespace palox::route
