/*
 * Connects the two router history commands to a RouterHistoryStore in the app data folder. Each
 * body holds its own copy of the store, which carries nothing but a path, so the copies share
 * their state only through the files on disk.
 */
#include "reports/router_history/router_history_commands.h"

#include "reports/router_history/router_history_store.h"

namespace palox::router_history {

using commands::Json;

void register_router_history_commands(commands::CommandRegistry& registry, const commands::Services& services) {
  const RouterHistoryStore store(services.paths.app_data);
  registry.set_body("save_router_history", [store](const commands::CommandArgs& a, const commands::CallContext&) -> commands::CommandResult {
    // The argument key is "routerId", while a refused id is reported under the store's label
    // "router_id".
    PALOX_TRY(store.save(a.text("routerId"), a.text("data")));
    return nullptr;
  });
  registry.set_body("load_router_history", [store](const commands::CommandArgs& a, const commands::CallContext&) -> commands::CommandResult {
    PALOX_TRY_ASSIGN(auto text, store.load(a.text("routerId")));
    return Json(std::move(text));
  });
}

}  // namespace palox::router_history
