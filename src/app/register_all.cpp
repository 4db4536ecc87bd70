#include "app/register_all.h"

#include "app/tray_icon.h"
#include "config/app_context.h"
#include "collector/collector_commands.h"
#include "lib/tray_rules.h"
#include "database/database.h"
#include "database/database_commands.h"
#include "database/retention.h"
#include "pdf/pdf_commands.h"
#include "lib/shell_commands.h"
#include "lib/app_secrets.h"
#include "lib/route_and_target_commands.h"
#include "lib/screenshot.h"
#include "starlink/starlink_commands.h"
#include "iperf/iperf_commands.h"
#include "network_tools/network_tools_commands.h"
#include "ping/ping_commands.h"
#include "public_ip/public_ip_commands.h"
#include "traceroute/traceroute_commands.h"

// Each module adds its include and its call below, one line each.

namespace palox::app {

Services make_services(lib::AsyncRuntime& runtime) {
  const auto build = config::default_build_settings();
  Services services;
  services.identifier = build.identifier;
  services.paths = platform::resolve_paths(build.identifier);
  services.runtime = &runtime;
  return services;
}

void register_all_commands(lib::CommandRegistry& registry, const Services& services) {
  (void)services;
  lib::register_shell_commands(registry);
  lib::register_app_secret_commands(registry);
  database::register_database_commands(registry, services);
  pdf::register_pdf_commands(registry, services);
  starlink::register_starlink_commands(registry, services);
  collector::register_collector_commands(registry, services);
  ping::register_ping_commands(registry, services);
  traceroute::register_traceroute_commands(registry, services);
  network_tools::register_network_tools_commands(registry, services);
  iperf::register_iperf_commands(registry, services);
  public_ip::register_public_ip_commands(registry, services);
  lib::register_route_and_target_commands(registry, services);
  lib::register_screenshot_commands(registry, services);
}

lib::SetupHooks make_setup_hooks(const Services& services) {
  lib::SetupHooks hooks;
  hooks.tray_icon_png = tray_icon_png();
  hooks.on_tray_menu = [](shell::Shell& s, const std::string& id) { lib::on_tray_menu_event(s, id, {}); };
  hooks.on_tray_icon = [](shell::Shell& s, const shell::TrayIconEvent& e) { lib::on_tray_icon_event(s, e, {}); };
  hooks.on_main_window_event = [](shell::Shell& s, const shell::WindowEvent& e) {
    lib::on_main_window_event(s, e, lib::app_state());
  };
  hooks.open_database = [app_data = services.paths.app_data] { return database::open_database(app_data); };
  auto retention_source = [app_data = services.paths.app_data] { return database::get_database(app_data); };
  hooks.run_startup_retention = [retention_source] {
    database::run_startup_retention(retention_source, database::stderr_log());
  };
  // Never stopped in the program; the signal keeps the wait interruptible.
  hooks.run_daily_retention = [retention_source, stop = std::make_shared<database::StopSignal>()] {
    database::run_daily_retention(
        retention_source, [&stop] { return stop->wait_for(database::kDailyRetentionPeriod); }, database::stderr_log());
  };
  return hooks;
}

}  // namespace palox::app
