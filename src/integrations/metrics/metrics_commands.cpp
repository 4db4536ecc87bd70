/*
 * Binds four commands to one endpoint; each body holds its own shared_ptr, so the endpoint lives
 * as long as any of them does. A failed token read or renewal leaves the body early through the
 * PALOX_TRY macros.
 */
#include "integrations/metrics/metrics_commands.h"

namespace palox::metrics {

using commands::CallContext;
using commands::CommandArgs;
using commands::CommandResult;

void register_metrics_commands(commands::CommandRegistry& registry, std::shared_ptr<MetricsEndpoint> endpoint) {
  registry.set_body("get_metrics_endpoint", [endpoint](const CommandArgs&, const CallContext&) -> CommandResult {
    return commands::Json(endpoint->status().dump());
  });
  registry.set_body("set_metrics_endpoint", [endpoint](const CommandArgs& a, const CallContext&) -> CommandResult {
    // A refused address is no command error: the returned status carries the reason under
    // "problem".
    return commands::Json(endpoint->apply({a.boolean("enabled"), a.text("listen")}).dump());
  });
  registry.set_body("renew_metrics_token", [endpoint](const CommandArgs&, const CallContext&) -> CommandResult {
    PALOX_TRY(endpoint->renew_token());
    return nullptr;
  });
  registry.set_body("get_metrics_token", [endpoint](const CommandArgs&, const CallContext&) -> CommandResult {
    PALOX_TRY_ASSIGN(auto token, endpoint->token());
    // Null means that no token exists yet, as distinct from a failed read.
    return token ? commands::Json(*token) : commands::Json(nullptr);
  });
}

}  // namespace palox::metrics
