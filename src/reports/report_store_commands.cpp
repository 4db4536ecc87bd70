/*
 * Binds the report commands to one ReportStore set up over the app data and downloads folders.
 * Each body takes its text arguments from CommandArgs, makes one store call and turns the outcome
 * into a result: an error goes back as it is, success becomes JSON null or a JSON string. The
 * bodies share ownership of the store, so it outlives this registration.
 */
#include "reports/report_store_commands.h"

#include <memory>

#include "reports/file_opener.h"
#include "reports/report_store.h"

namespace palox::reports {
namespace {

std::tm local_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace

void register_report_store_commands(commands::CommandRegistry& registry, const commands::Services& services) {
  // The setup receives only a bare pointer to the opener, so the copy captured by open_report is
  // what keeps it alive for later calls.
  auto opener = std::make_shared<XdgFileOpener>();
  auto store = std::make_shared<const ReportStore>(
      ReportStoreSetup{services.paths.app_data, services.paths.downloads, opener.get(), local_time_now});
  using commands::CallContext;
  using commands::CommandArgs;
  using commands::CommandResult;
  using commands::Json;
  registry.set_body("save_report", [store, opener](const CommandArgs& a, const CallContext&) -> CommandResult {
    PALOX_TRY(store->save_report(a.text("id"), a.text("data"), a.text("metadata")));
    return nullptr;
  });
  registry.set_body("list_reports", [store](const CommandArgs&, const CallContext&) -> CommandResult {
    PALOX_TRY_ASSIGN(auto text, store->list_reports());
    // The store's text is wrapped as one JSON string; it is not parsed here.
    return Json(std::move(text));
  });
  registry.set_body("delete_report", [store](const CommandArgs& a, const CallContext&) -> CommandResult {
    PALOX_TRY(store->delete_report(a.text("id")));
    return nullptr;
  });
  registry.set_body("open_report", [store, opener](const CommandArgs& a, const CallContext&) -> CommandResult {
    PALOX_TRY(store->open_report(a.text("id")));
    return nullptr;
  });
  registry.set_body("export_report_to_downloads", [store](const CommandArgs& a, const CallContext&) -> CommandResult {
    PALOX_TRY_ASSIGN(auto name, store->export_to_downloads(a.text("id")));
    return Json(std::move(name));
  });
}

}  // namespace palox::reports
