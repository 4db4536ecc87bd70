/*
 * Binds the command submit_analytics to an upload of its "payload" argument. The service address
 * is worked out on each call, and a failed upload is still returned as ordinary JSON, with its
 * error text inside.
 */
#include "online/analytics/analytics_commands.h"

#include "online/account_upload/account_upload.h"

namespace palox::analytics {

using account_upload::Upload;

void register_analytics_commands(commands::CommandRegistry& registry, const commands::Services&) {
  registry.set_body("submit_analytics", [](const commands::CommandArgs& a, const commands::CallContext&) -> commands::CommandResult {
    account_upload::UploadDeps deps;
    deps.base_url = account_upload::account_service_url();
    auto outcome = account_upload::submit_upload(Upload::Analytics, a.text("payload"), deps);
    return commands::Json(account_upload::outcome_json(Upload::Analytics, outcome));
  });
}

}  // namespace palox::analytics
