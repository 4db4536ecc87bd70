#include "app/register_all.h"

#include "app/tray_icon.h"
#include "collector/collector_commands.h"
#include "database/database.h"
#include "database/database_commands.h"
#include "pdf/pdf_commands.h"
#include "starlink/starlink_commands.h"

// Each module adds its include and its call below, one line each.

namespace palox::app {

void register_all_commands(lib::CommandRegistry& registry, const Services& services) {
  (void)services;
  database::register_database_commands(registry, services);
  pdf::register_pdf_commands(registry, services);
  starlink::register_starlink_commands(registry, services);
  collector::register_collector_commands(registry, services);
}

lib::SetupHooks make_setup_hooks(const Services& services) {
  lib::SetupHooks hooks;
  hooks.tray_icon_png = tray_icon_png();
  hooks.open_database = [app_data = services.paths.app_data] { return database::open_database(app_data); };
  return hooks;
}

}  // namespace palox::app
