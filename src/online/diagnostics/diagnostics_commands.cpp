/*
 * Binds two upload commands to one shared body; they differ in the upload kind and in whether a
 * device identifier function goes along. Registration stores the bodies, and a later call sends
 * the payload argument and returns the outcome as JSON.
 */
#include "online/diagnostics/diagnostics_commands.h"

#include <memory>

#include "online/account_upload/account_upload.h"
#include "platform/machine_identity.h"
#include "shell/identity/device_identity.h"

namespace palox::diagnostics {

using account_upload::Upload;

namespace {

commands::CommandBody upload_body(Upload upload, std::function<std::string()> device_id) {
  return [upload, device_id](const commands::CommandArgs& a, const commands::CallContext&) -> commands::CommandResult {
    account_upload::UploadDeps deps;
    deps.base_url = account_upload::account_service_url();
    deps.device_id = device_id;
    // Whatever the outcome, it becomes the command's JSON result, not a command error.
    auto outcome = account_upload::submit_upload(upload, a.text("payload"), deps);
    return commands::Json(account_upload::outcome_json(upload, outcome));
  };
}

}  // namespace

void register_diagnostics_commands(commands::CommandRegistry& registry, const commands::Services&,
                                   std::function<std::string()> device_id) {
  if (!device_id) {
    std::shared_ptr<const platform::MachineIdentitySource> identity = platform::linux_machine_identity();
    // Shared ownership keeps the identity source alive in copies of this function. The identifier
    // is computed when the function is called, not at registration.
    device_id = [identity] { return palox::identity::compute_device_id(*identity); };
  }
  registry.set_body("submit_diagnostics", upload_body(Upload::Diagnostics, device_id));
  registry.set_body("submit_firmware_snapshot", upload_body(Upload::FirmwareSnapshot, {}));
}

}  // namespace palox::diagnostics
