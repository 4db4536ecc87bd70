/*
 * Connects the program's modules to the shell through closures and registration calls. The
 * services from make_services are the input of the registration and hook functions;
 * register_all_commands hands the registry to each module and ends by placing the glance hooks.
 * invoke_handler carries page calls to the dispatcher, while make_setup_hooks and
 * glance_tray_hooks return functions that run later, from the setup step and the tray. The
 * closures reach shared state through accessors such as collector_state() and glance_state(),
 * called when they run.
 */
#include "app/register_all.h"

#include "app/setup_failure.h"
#include "app/tray_icon.h"
#include "config/app_context.h"
#include "collector/collector_commands.h"
#include "collector/collector_events.h"
#include "shell/glance/glance_commands.h"
#include "shell/glance/glance_public_ip.h"
#include "shell/glance/glance_state.h"
#include "shell/glance/glance_window.h"
#include "app/tray_rules.h"
#include "store/database/database.h"
#include "store/database/database_commands.h"
#include "store/database/retention.h"
#include "terminal/firmware/firmware_commands.h"
#include "reports/pdf/pdf_commands.h"
#include "reports/report_store_commands.h"
#include "shell/shell_commands/shell_commands.h"
#include "shell/secrets/app_secrets.h"
#include "network_tools/route/route_and_target_commands.h"
#include "reports/router_history/router_history_commands.h"
#include "shell/screenshot/screenshot.h"
#include "shell/gtk/gtk_clipboard.h"
#include "utils/log.h"
#include "terminal/starlink/starlink_commands.h"
#include "network_tools/iperf/iperf_commands.h"
#include "network_tools/network_tools_commands.h"
#include "network_tools/ping/ping_commands.h"
#include "network_tools/public_ip/public_ip.h"
#include "network_tools/public_ip/public_ip_commands.h"
#include "online/weather/weather_commands.h"
#include "online/analytics/analytics_commands.h"
#include "online/diagnostics/diagnostics_commands.h"
#include "network_tools/traceroute/traceroute_commands.h"
#include "collector/collector_state.h"
#include "gps/gps_commands.h"
#include "online/tle/tle_commands.h"
#include "app/integrations.h"

// Each module adds its include and its call below, one line each.

namespace palox::app {

// The runtime is kept as a plain pointer, so it must outlive these services and whatever copies
// them. recording_session reads the collector's session id at each call, which lets a command see
// a session that began after start-up.
commands::Services make_services(commands::AsyncRuntime& runtime) {
  const auto build = config::default_build_settings();
  commands::Services services;
  services.identifier = build.identifier;
  services.paths = platform::resolve_paths(build.identifier);
  services.runtime = &runtime;
  services.recording_session = [] { return collector::collector_state().session_id.get(); };
  return services;
}

// A steady_now set in the services replaces the default clock; an empty one leaves the default in
// place. It is copied at this moment, so it has to be set before the commands are registered and
// the hooks are made.
static glance::CardEnv card_env(const commands::Services& services) {
  glance::CardEnv env = glance::default_card_env(services.shell);
  if (services.steady_now) env.now = services.steady_now;
  return env;
}

// The GPS sources write the collector's external position and flags and emit to the page.
static gps::GpsHooks gps_hooks(const commands::Services& services) {
  gps::GpsHooks hooks;
  // The altitude stays optional all the way: a fix at 48.1, 11.5 without a height is stored as
  // {48.1, 11.5, nullopt}, not as height 0.
  hooks.store_external_fix = [](double lat, double lon, std::optional<double> alt) {
    collector::collector_state().external_fix.set({lat, lon, alt});
  };
  hooks.set_external_active = [](bool active) { collector::collector_state().external_gps_active = active; };
  hooks.reset_gps_failures = [] { collector::collector_state().gps_failures = 0; };
  hooks.emit = gps::shell_emitter(services);
  return hooks;
}

// gps_hooks and card_env take what they need from the services at once, so a clock set there
// afterwards would not reach the card. Defaults in shell_deps and screenshot_deps must be
// overridden before the std::move that hands them on.
void register_all_commands(commands::CommandRegistry& registry, const commands::Services& services) {
  using commands::Owner;
  auto shell_deps = shell_commands::default_shell_command_deps();
  // Only the shell handle is captured; the glance state is fetched at each refresh, so the tray
  // update works on its current contents.
  shell_deps.refresh_tray = [shell = services.shell] { collector::dispatch_tray_update(shell, glance::glance_state()); };
  // Each module registers under its owner name, which a test compares with the table's rows.
  shell_commands::register_shell_commands(registry.registering_as(Owner::ShellCommands), std::move(shell_deps));
  secrets::register_app_secret_commands(registry.registering_as(Owner::Secrets));
  database::register_database_commands(registry.registering_as(Owner::Database), services);
  pdf::register_pdf_commands(registry.registering_as(Owner::Pdf), services);
  reports::register_report_store_commands(registry.registering_as(Owner::Reports), services);
  starlink::register_starlink_commands(registry.registering_as(Owner::Starlink), services);
  firmware::register_firmware_commands(registry.registering_as(Owner::Firmware), services);
  collector::register_collector_commands(registry.registering_as(Owner::Collector), services);
  ping::register_ping_commands(registry.registering_as(Owner::Ping), services);
  traceroute::register_traceroute_commands(registry.registering_as(Owner::Traceroute), services);
  network_tools::register_network_tools_commands(registry.registering_as(Owner::NetworkTools), services);
  iperf::register_iperf_commands(registry.registering_as(Owner::Iperf), services);
  public_ip::register_public_ip_commands(registry.registering_as(Owner::PublicIp), services);
  weather::register_weather_commands(registry.registering_as(Owner::Weather), services);
  analytics::register_analytics_commands(registry.registering_as(Owner::Analytics), services);
  diagnostics::register_diagnostics_commands(registry.registering_as(Owner::Diagnostics), services);
  tle::register_tle_commands(registry.registering_as(Owner::Tle), services);
  route::register_route_and_target_commands(registry.registering_as(Owner::Route), services);
  auto screenshot_deps = screenshot::default_screenshot_deps();
  // A headless run has no desktop clipboard: its screenshots are only saved.
  screenshot_deps.copy_on_main = [](const platform::RgbaImage& image) -> utils::Status {
    // The empty return counts as success, so a missing clipboard does not fail the copy step. With
    // a clipboard, the copy's own result goes back to the caller.
    if (!shell::clipboard_available()) {
      utils::log_line("[Screenshot] No desktop clipboard in this shell; the picture is only saved");
      return {};
    }
    return shell::copy_image_to_clipboard(image.width, image.height, image.pixels);
  };
  screenshot::register_screenshot_commands(registry.registering_as(Owner::Screenshot), services, std::move(screenshot_deps));
  gps::register_gps_commands(registry.registering_as(Owner::Gps), gps::gps_control(gps_hooks(services)));
  router_history::register_router_history_commands(registry.registering_as(Owner::RouterHistory), services);
  glance::register_glance_commands(registry.registering_as(Owner::Glance), glance::glance_state(),
                                   card_env(services));
  register_integration_commands(registry, services);
  install_glance_feed(services);
}

void install_glance_feed(const commands::Services& services) {
  glance::GlanceState& g = glance::glance_state();
  // Nothing is fetched here; the request is made when the hook's function runs. A failed lookup
  // passes its error on, and of a good one only the address is kept.
  g.refresh_public_ip_hook.set(glance::public_ip_refresh_hook(services.runtime, []() -> utils::Result<std::string> {
    PALOX_TRY_ASSIGN(auto info, public_ip::fetch_public_ip_info());
    return info.ip;
  }));
  g.tear_down_hook.set(glance::tear_down_hook(card_env(services)));
}

// The toggle keeps the card environment made here and uses it for each call; the rectangle and the
// tooltip go through the shared glance state instead, so copies of these hooks agree.
GlanceHooks glance_tray_hooks(const commands::Services& services) {
  GlanceHooks hooks;
  hooks.toggle = [env = card_env(services)](shell::Shell& s) {
    glance::show_glance_popover(s, glance::glance_state(), env);
  };
  hooks.store_tray_rect = [](const shell::TrayRect& rect) { glance::glance_state().tray_rect.set(rect); };
  hooks.tray_tooltip = [] { return glance::glance_state().tray_texts.get().tooltip; };
  return hooks;
}

// The dispatcher is held by reference and must outlive the returned handler.
shell::InvokeHandler invoke_handler(commands::Dispatcher& dispatcher) {
  return [&dispatcher](shell::IpcRequest call) {
    commands::InvokeRequest request;
    request.command = std::move(call.command);
    request.payload = std::move(call.payload);
    request.window = std::move(call.window);
    request.resolve = std::move(call.resolve);
    // A false result means no command took the request, so the answer is sent here; otherwise the
    // page would wait for a reply. This needs dispatch to leave command and resolve in place when
    // it returns false.
    if (!dispatcher.dispatch(request)) request.resolve(std::unexpected(commands::command_not_found_text(request.command)));
  };
}

app::SetupHooks make_setup_hooks(const commands::Services& services) {
  app::SetupHooks hooks;
  hooks.tray_icon_png = tray_icon_png();
  hooks.on_tray_menu = [glance = glance_tray_hooks(services)](shell::Shell& s, const std::string& id) {
    app::on_tray_menu_event(s, id, glance);
  };
  hooks.on_tray_icon = [glance = glance_tray_hooks(services)](shell::Shell& s, const shell::TrayIconEvent& e) {
    app::on_tray_icon_event(s, e, glance);
  };
  hooks.on_main_window_event = [](shell::Shell& s, const shell::WindowEvent& e) {
    app::on_main_window_event(s, e, shell_commands::app_state());
  };
  hooks.explain_failure = [app_data = services.paths.app_data](const std::string& error) {
    return app::explain_setup_failure(error, config::product_name(), app_data);
  };
  hooks.open_database = [paths = services.paths]() -> utils::Status {
    // A cache folder that cannot be made costs only the choice of folder for SQLite's own files.
    if (auto temp = database::use_temp_folder(paths.cache / "sqlite-temp"); !temp)
      utils::log_line("[Database] " + temp.error() + "; SQLite keeps its default temporary folder");
    return database::open_database(paths.app_data);
  };
  // Looks the database up when a retention pass asks for it, not now: these hooks are made before
  // the setup step has opened it.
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
