/*
 * Defines the fixed list of commands and answers questions about it. Dispatcher finds a row by
 * name, follows its run mode and has the arguments read against its argument list, while
 * CommandRegistry accepts bodies only for names found here. Lookups go through an index by name
 * length that is built once from the table and points into it. The remaining functions turn enum
 * values into fixed texts. Nothing changes after the index is built, so readers share the data
 * without a lock.
 */
#include "shell/commands/command_table.h"

#include <array>
#include <string>

namespace palox::commands {
namespace {

// One row per command: name, owner, run mode, result form and arguments. An argument is required
// unless its third field is true, so create_session_bookmark needs id, deviceId and startTime, and
// the rest are optional. The run mode decides what a command can hold up: Main runs on the calling
// thread, so its body must be quick. Serial rows share one lane whoever owns them, which puts
// collector_flush_now in order with the store's writes. query_chart_archive_cmd is TaskBlocking,
// so it occupies neither lane. Dispatcher does not compare answers with the result form; the body
// has to keep to it.
const std::vector<CommandSpec> kTable = {
    // Shell and front-end support
    {"set_bind_interface", Owner::Starlink, RunMode::Main, ResultForm::Null, {{"interface", ArgType::Text, true}}},
    {"get_bind_interface", Owner::Starlink, RunMode::Main, ResultForm::TextOrNull, {}},
    {"set_device_addresses", Owner::Starlink, RunMode::Main, ResultForm::Null, {{"dishAddress", ArgType::Text, true}, {"routerAddress", ArgType::Text, true}}},
    {"set_connection_timeouts", Owner::Starlink, RunMode::Main, ResultForm::Null, {{"connectSecs", ArgType::UnsignedInteger}, {"requestSecs", ArgType::UnsignedInteger}}},
    {"set_minimise_to_tray", Owner::ShellCommands, RunMode::Main, ResultForm::Null, {{"enabled", ArgType::Boolean}}},
    {"set_tray_title", Owner::ShellCommands, RunMode::Main, ResultForm::Null, {{"enabled", ArgType::Boolean}}},
    {"is_tray_title_supported", Owner::ShellCommands, RunMode::Main, ResultForm::Boolean, {}},
    {"list_network_interfaces", Owner::Starlink, RunMode::Main, ResultForm::JsonText, {}},
    {"check_route", Owner::Route, RunMode::Main, ResultForm::JsonText, {{"address", ArgType::Text}}},
    {"save_ping_targets", Owner::Route, RunMode::Main, ResultForm::Null, {{"data", ArgType::Text}}},
    {"load_ping_targets", Owner::Route, RunMode::Main, ResultForm::Text, {}},
    {"capture_screenshot", Owner::Screenshot, RunMode::TaskBlocking, ResultForm::Text, {}},
    {"is_autostart_launch", Owner::ShellCommands, RunMode::Main, ResultForm::Boolean, {}},
    {"get_device_id", Owner::ShellCommands, RunMode::Main, ResultForm::Text, {}},
    {"store_app_secret", Owner::Secrets, RunMode::Main, ResultForm::Null, {{"key", ArgType::Text}, {"value", ArgType::Text}}},
    {"read_app_secret", Owner::Secrets, RunMode::Main, ResultForm::TextOrNull, {{"key", ArgType::Text}}},
    {"delete_app_secret", Owner::Secrets, RunMode::Main, ResultForm::Null, {{"key", ArgType::Text}}},
    {"frontend_log", Owner::ShellCommands, RunMode::Main, ResultForm::Null, {{"msg", ArgType::Text}}},
    {"get_system_locale", Owner::ShellCommands, RunMode::Main, ResultForm::Text, {}},
    {"set_glance_events", Owner::Glance, RunMode::Main, ResultForm::Null, {{"enabled", ArgType::Boolean}}},
    {"set_glance_identity", Owner::Glance, RunMode::Main, ResultForm::Null, {{"terminalName", ArgType::Text, true}}},
    {"set_glance_session", Owner::Glance, RunMode::Main, ResultForm::Null, {{"sessionName", ArgType::Text, true}}},
    {"set_glance_strings", Owner::Glance, RunMode::Main, ResultForm::Null, {{"strings", ArgType::Object}}},
    {"get_glance_snapshot", Owner::Glance, RunMode::Main, ResultForm::JsonValue, {}},
    {"glance_fit", Owner::Glance, RunMode::Main, ResultForm::Null, {{"height", ArgType::Number}}},
    {"glance_hide", Owner::Glance, RunMode::Main, ResultForm::Null, {}},
    {"glance_open_main", Owner::Glance, RunMode::Main, ResultForm::Null, {}},
    {"glance_quit", Owner::Glance, RunMode::Main, ResultForm::Null, {}},
    // Terminal access
    {"dish_request", Owner::Starlink, RunMode::Task, ResultForm::JsonText, {{"command", ArgType::Text}}},
    {"router_request", Owner::Starlink, RunMode::Task, ResultForm::JsonText, {{"command", ArgType::Text}}},
    {"reset_channels", Owner::Starlink, RunMode::Task, ResultForm::Null, {}},
    {"is_dish_reachable", Owner::Starlink, RunMode::Task, ResultForm::Boolean, {}},
    {"is_router_reachable", Owner::Starlink, RunMode::Task, ResultForm::Boolean, {}},
    {"ping_host", Owner::Starlink, RunMode::Task, ResultForm::JsonText, {{"address", ArgType::Text}}},
    {"router_ping_multi", Owner::Starlink, RunMode::Task, ResultForm::JsonText, {{"address", ArgType::Text}, {"count", ArgType::Unsigned32}}},
    {"collect_firmware_report", Owner::Firmware, RunMode::Task, ResultForm::JsonText, {{"dish", ArgType::Boolean}, {"router", ArgType::Boolean}}},
    // Vozedudoz store
    {"list_sessions_cmd", Owner::Database, RunMode::SerialRead, ResultForm::JsonText, {}},
    {"get_session_overview", Owner::Database, RunMode::SerialRead, ResultForm::JsonText, {{"sessionId", ArgType::Text}}},
    {"get_session_range", Owner::Database, RunMode::SerialRead, ResultForm::JsonText, {{"sessionId", ArgType::Text}, {"fromTs", ArgType::Integer}, {"toTs", ArgType::Integer}}},
    {"delete_session_cmd", Owner::Database, RunMode::Serial, ResultForm::Null, {{"sessionId", ArgType::Text}}},
    {"get_incomplete_sessions_cmd", Owner::Database, RunMode::SerialRead, ResultForm::JsonText, {}},
    {"create_session_bookmark", Owner::Database, RunMode::Serial, ResultForm::Null, {{"id", ArgType::Text}, {"deviceId", ArgType::Text}, {"name", ArgType::Text, true}, {"startTime", ArgType::Integer}, {"sessionType", ArgType::Text, true}, {"pollingIntervalMs", ArgType::Integer, true}, {"terminalHardware", ArgType::Text, true}, {"settingsJson", ArgType::Text, true}}},
    {"update_session_bookmark", Owner::Database, RunMode::Serial, ResultForm::Null, {{"id", ArgType::Text}, {"status", ArgType::Text, true}, {"endTime", ArgType::Integer, true}, {"name", ArgType::Text, true}, {"summaryJson", ArgType::Text, true}}},
    {"insert_session_marker", Owner::Database, RunMode::Serial, ResultForm::Number, {{"sessionId", ArgType::Text}, {"timestamp", ArgType::Integer}, {"markerType", ArgType::Text}, {"label", ArgType::Text, true}, {"colorName", ArgType::Text, true}, {"icon", ArgType::Text, true}, {"gpsLat", ArgType::Number, true}, {"gpsLon", ArgType::Number, true}}},
    {"get_session_markers_cmd", Owner::Database, RunMode::SerialRead, ResultForm::JsonText, {{"sessionId", ArgType::Text}}},
    {"save_session_snapshot", Owner::Database, RunMode::Serial, ResultForm::Null, {{"sessionId", ArgType::Text}, {"snapshotJson", ArgType::Text}}},
    {"get_session_snapshot", Owner::Database, RunMode::SerialRead, ResultForm::TextOrNull, {{"sessionId", ArgType::Text}}},
    {"get_session_summary", Owner::Database, RunMode::SerialRead, ResultForm::JsonText, {{"sessionId", ArgType::Text}}},
    {"get_session_speed_tests", Owner::Database, RunMode::SerialRead, ResultForm::JsonText, {{"sessionId", ArgType::Text}}},
    {"insert_diagnostic_result_cmd", Owner::Database, RunMode::Serial, ResultForm::Number, {{"deviceId", ArgType::Text}, {"sessionId", ArgType::Text, true}, {"timestamp", ArgType::Integer}, {"tool", ArgType::Text}, {"target", ArgType::Text, true}, {"paramsJson", ArgType::Text, true}, {"resultJson", ArgType::Text}}},
    {"get_session_diagnostics", Owner::Database, RunMode::SerialRead, ResultForm::JsonText, {{"sessionId", ArgType::Text}}},
    {"insert_vozedudoz_batch_cmd", Owner::Database, RunMode::Serial, ResultForm::Number, {{"deviceId", ArgType::Text}, {"samplesJson", ArgType::Text}}},
    {"insert_ping_batch_cmd", Owner::Database, RunMode::Serial, ResultForm::Number, {{"deviceId", ArgType::Text}, {"samplesJson", ArgType::Text}}},
    {"query_vozedudoz_cmd", Owner::Database, RunMode::SerialRead, ResultForm::JsonText, {{"deviceId", ArgType::Text}, {"fromTs", ArgType::Integer}, {"toTs", ArgType::Integer}, {"limit", ArgType::Unsigned32, true}}},
    {"query_chart_backfill_cmd", Owner::Database, RunMode::SerialRead, ResultForm::JsonText, {{"deviceId", ArgType::Text}, {"fromTs", ArgType::Integer}, {"toTs", ArgType::Integer}}},
    {"query_chart_backfill_bucketed_cmd", Owner::Database, RunMode::SerialRead, ResultForm::JsonText, {{"deviceId", ArgType::Text}, {"fromTs", ArgType::Integer}, {"toTs", ArgType::Integer}, {"bucketMs", ArgType::Integer}}},
    {"query_vozedudoz_bounds_cmd", Owner::Database, RunMode::SerialRead, ResultForm::JsonText, {{"deviceId", ArgType::Text}}},
    {"query_chart_archive_cmd", Owner::Database, RunMode::TaskBlocking, ResultForm::JsonText, {{"deviceId", ArgType::Text}, {"fromTs", ArgType::Integer}, {"toTs", ArgType::Integer}, {"bucketMs", ArgType::Integer}}},
    {"query_ping_samples_cmd", Owner::Database, RunMode::SerialRead, ResultForm::JsonText, {{"deviceId", ArgType::Text}, {"fromTs", ArgType::Integer}, {"toTs", ArgType::Integer}}},
    {"query_ping_samples_bucketed_cmd", Owner::Database, RunMode::SerialRead, ResultForm::JsonText, {{"deviceId", ArgType::Text}, {"fromTs", ArgType::Integer}, {"toTs", ArgType::Integer}, {"bucketMs", ArgType::Integer}}},
    {"query_router_snapshots_cmd", Owner::Database, RunMode::SerialRead, ResultForm::JsonText, {{"deviceId", ArgType::Text}, {"fromTs", ArgType::Integer}, {"toTs", ArgType::Integer}}},
    {"query_router_metrics_cmd", Owner::Database, RunMode::SerialRead, ResultForm::JsonText, {{"deviceId", ArgType::Text}, {"fromTs", ArgType::Integer}, {"toTs", ArgType::Integer}}},
    {"get_retention_config", Owner::Database, RunMode::SerialRead, ResultForm::Number, {}},
    {"set_retention_config", Owner::Database, RunMode::Serial, ResultForm::Null, {{"days", ArgType::Int32}}},
    {"get_session_retention_config", Owner::Database, RunMode::SerialRead, ResultForm::Number, {}},
    {"set_session_retention_config", Owner::Database, RunMode::Serial, ResultForm::Null, {{"days", ArgType::Int32}}},
    {"run_retention_cleanup_cmd", Owner::Database, RunMode::Serial, ResultForm::JsonText, {}},
    {"get_db_stats_cmd", Owner::Database, RunMode::SerialRead, ResultForm::JsonText, {}},
    {"vacuum_db_cmd", Owner::Database, RunMode::Serial, ResultForm::JsonText, {}},
    {"export_db_backup_cmd", Owner::Database, RunMode::Serial, ResultForm::Text, {}},
    // Collector
    {"start_collector", Owner::Collector, RunMode::Task, ResultForm::Null, {{"pollMs", ArgType::UnsignedInteger}, {"deviceId", ArgType::Text}, {"routerAbsent", ArgType::Boolean, true}, {"autoSession", ArgType::Boolean, true}}},
    {"stop_collector", Owner::Collector, RunMode::Main, ResultForm::Null, {}},
    {"set_collector_session", Owner::Collector, RunMode::Main, ResultForm::Null, {{"sessionId", ArgType::Text, true}}},
    {"set_collector_intervals", Owner::Collector, RunMode::Main, ResultForm::Null, {{"pollMs", ArgType::UnsignedInteger}}},
    {"set_collector_router_absent", Owner::Collector, RunMode::Main, ResultForm::Null, {{"absent", ArgType::Boolean}}},
    {"set_collector_ui_events", Owner::Collector, RunMode::Main, ResultForm::Null, {{"enabled", ArgType::Boolean}}},
    {"set_collector_ping_targets", Owner::Collector, RunMode::Main, ResultForm::Null, {{"targetsJson", ArgType::Text}}},
    {"set_collector_weather_key", Owner::Collector, RunMode::Main, ResultForm::Null, {{"apiKey", ArgType::Text, true}}},
    {"set_collector_manual_gps", Owner::Collector, RunMode::Main, ResultForm::Null, {{"lat", ArgType::Number, true}, {"lon", ArgType::Number, true}}},
    {"set_collector_notifications", Owner::Collector, RunMode::Main, ResultForm::Null, {{"configJson", ArgType::Text}}},
    {"collector_flush_now", Owner::Collector, RunMode::Serial, ResultForm::Null, {}},
    {"collector_ping_now", Owner::Collector, RunMode::Main, ResultForm::Null, {}},
    {"get_collector_status", Owner::Collector, RunMode::Main, ResultForm::JsonText, {}},
    // Network tools
    {"native_ping", Owner::Ping, RunMode::Task, ResultForm::JsonText, {{"address", ArgType::Text}}},
    {"native_ping_multi", Owner::Ping, RunMode::Task, ResultForm::JsonText, {{"address", ArgType::Text}, {"count", ArgType::Unsigned32}}},
    {"traceroute_host", Owner::Traceroute, RunMode::Task, ResultForm::Text, {{"address", ArgType::Text}}},
    {"dns_lookup", Owner::NetworkTools, RunMode::Task, ResultForm::JsonText, {{"hostname", ArgType::Text}, {"recordType", ArgType::Text}, {"server", ArgType::Text}}},
    {"check_port", Owner::NetworkTools, RunMode::TaskBlocking, ResultForm::JsonText, {{"host", ArgType::Text}, {"port", ArgType::Unsigned16}, {"timeoutMs", ArgType::Unsigned32}}},
    {"run_iperf", Owner::Iperf, RunMode::Task, ResultForm::JsonText, {{"server", ArgType::Text}, {"port", ArgType::Unsigned16}, {"duration", ArgType::Unsigned32}, {"direction", ArgType::Text}}},
    {"fetch_public_ip", Owner::PublicIp, RunMode::Task, ResultForm::JsonText, {}},
    // GPS sources
    {"gps_list_serial_ports", Owner::Gps, RunMode::Main, ResultForm::JsonValue, {}},
    {"gps_set_source", Owner::Gps, RunMode::Task, ResultForm::Null, {{"config", ArgType::Record}}},
    {"gps_stop_source", Owner::Gps, RunMode::Main, ResultForm::Null, {}},
    {"gps_get_status", Owner::Gps, RunMode::Main, ResultForm::JsonValue, {}},
    // Online services
    {"fetch_weather", Owner::Weather, RunMode::Task, ResultForm::JsonText, {{"lat", ArgType::Number}, {"lon", ArgType::Number}, {"apiKey", ArgType::Text}}},
    {"validate_weather_key", Owner::Weather, RunMode::Task, ResultForm::Boolean, {{"apiKey", ArgType::Text}}},
    {"geocode_location", Owner::Weather, RunMode::Task, ResultForm::JsonText, {{"query", ArgType::Text}, {"apiKey", ArgType::Text}}},
    {"fetch_tle_data", Owner::Tle, RunMode::Task, ResultForm::JsonText, {}},
    {"submit_analytics", Owner::Analytics, RunMode::Task, ResultForm::JsonText, {{"payload", ArgType::Text}}},
    {"submit_diagnostics", Owner::Diagnostics, RunMode::Task, ResultForm::JsonText, {{"payload", ArgType::Text}}},
    {"submit_firmware_snapshot", Owner::Diagnostics, RunMode::Task, ResultForm::JsonText, {{"payload", ArgType::Text}}},
    // Reports and file stores
    {"generate_pdf_report", Owner::Pdf, RunMode::Task, ResultForm::Text, {{"payload", ArgType::Record}, {"images", ArgType::Record}, {"sessionName", ArgType::Text}}},
    {"save_report", Owner::Reports, RunMode::Main, ResultForm::Null, {{"id", ArgType::Text}, {"data", ArgType::Text}, {"metadata", ArgType::Text}}},
    {"list_reports", Owner::Reports, RunMode::Main, ResultForm::JsonText, {}},
    {"delete_report", Owner::Reports, RunMode::Main, ResultForm::Null, {{"id", ArgType::Text}}},
    {"open_report", Owner::Reports, RunMode::Main, ResultForm::Null, {{"id", ArgType::Text}}},
    {"export_report_to_downloads", Owner::Reports, RunMode::Main, ResultForm::Text, {{"id", ArgType::Text}}},
    {"save_router_history", Owner::RouterHistory, RunMode::Main, ResultForm::Null, {{"routerId", ArgType::Text}, {"data", ArgType::Text}}},
    {"load_router_history", Owner::RouterHistory, RunMode::Main, ResultForm::Text, {{"routerId", ArgType::Text}}},
    // Connections to other tools: the metrics endpoint
    {"get_metrics_endpoint", Owner::Metrics, RunMode::Main, ResultForm::JsonText, {}},
    {"set_metrics_endpoint", Owner::Metrics, RunMode::Main, ResultForm::JsonText, {{"enabled", ArgType::Boolean}, {"listen", ArgType::Text}}},
    {"renew_metrics_token", Owner::Metrics, RunMode::Main, ResultForm::Null, {}},
    {"get_metrics_token", Owner::Metrics, RunMode::Main, ResultForm::TextOrNull, {}},
    // MQTT and Home Assistant
    {"get_mqtt_settings", Owner::Mqtt, RunMode::Main, ResultForm::JsonValue, {}},
    {"set_mqtt_settings", Owner::Mqtt, RunMode::Main, ResultForm::JsonValue, {{"settings", ArgType::Object}}},
    {"set_mqtt_password", Owner::Mqtt, RunMode::Main, ResultForm::Null, {{"password", ArgType::Text, true}}},
};

// Commands grouped by name length, so a lookup compares bytes only against names of that length.
struct LengthIndex {
  // Slot n holds the rows whose names are n bytes long, in table order; 64 slots cover lengths 0
  // to 63. The pointers lead into kTable, which is const and so never reallocates, and they stay
  // valid as long as it does. Slots without a name of their length stay empty.
  std::array<std::vector<const CommandSpec*>, 64> by_length{};
  LengthIndex() {
    // at() checks the range, so a row with a name of 64 bytes or more throws std::out_of_range
    // while the index is being built, instead of writing past the array. That surfaces at the
    // first lookup, not at compile time; a longer name needs a larger array. For example,
    // "ping_host" and "run_iperf" both have 9 bytes and share slot 9, in that order.
    for (const auto& c : kTable) by_length.at(c.name.size()).push_back(&c);
  }
};

}  // namespace

// The span is a view of kTable and owns nothing, so callers may keep it, or pointers to its rows,
// while the program runs. Its order is the order of the rows above, which is also the order in
// which CommandRegistry::unbuilt reports names.
std::span<const CommandSpec> command_table() { return kTable; }

// Returns a pointer to the table's own row, or null for an unknown name. Callers rely on that
// lifetime: the registry keys its maps by the row's name, and the dispatcher carries the pointer
// into work that runs later on other threads. With "run_iperf", slot 9 is scanned, "ping_host" is
// compared and passed over, and the second entry matches. "Run_Iperf" scans the same slot and gets
// null, since case counts.
const CommandSpec* find_command(std::string_view name) {
  // Built on the first call, and C++ makes other threads wait until it is complete. It is filled
  // once from what kTable holds at that moment, so the first lookup must not come from another
  // source file's static initialiser, which could run before the table exists.
  static const LengthIndex index;
  // The name may come straight from a request and have any length, so this bound has to come
  // before the unchecked index below. A name of 63 bytes still reaches the last slot, while one of
  // 64 is unknown without a single comparison.
  if (name.size() >= index.by_length.size()) return nullptr;
  // An empty name lands in slot 0, which has no rows, and falls through to null. If two rows had
  // the same name, the earlier one would be found and the later one never reached, so names must
  // be unique.
  for (const CommandSpec* c : index.by_length[name.size()])
    if (c->name == name) return c;
  return nullptr;
}

// Gives the folder name in lower case with underscores, which is not always the enumerator's
// spelling: NetworkTools becomes "network_tools". The views point at literals and never expire.
std::string_view owner_name(Owner owner) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // new Owner that lacks a name here.
  switch (owner) {
    case Owner::ShellCommands: return "shell_commands";
    case Owner::Secrets: return "secrets";
    case Owner::Route: return "route";
    case Owner::Screenshot: return "screenshot";
    case Owner::Glance: return "glance";
    case Owner::Starlink: return "starlink";
    case Owner::Firmware: return "firmware";
    case Owner::Database: return "database";
    case Owner::Collector: return "collector";
    case Owner::Ping: return "ping";
    case Owner::Traceroute: return "traceroute";
    case Owner::NetworkTools: return "network_tools";
    case Owner::Iperf: return "iperf";
    case Owner::PublicIp: return "public_ip";
    case Owner::Gps: return "gps";
    case Owner::Weather: return "weather";
    case Owner::Tle: return "tle";
    case Owner::Analytics: return "analytics";
    case Owner::Diagnostics: return "diagnostics";
    case Owner::Pdf: return "pdf";
    case Owner::Reports: return "reports";
    case Owner::RouterHistory: return "router_history";
    case Owner::Metrics: return "metrics";
    case Owner::Mqtt: return "mqtt";
  }
  // Reached only by a value that matches none of the cases, such as an integer cast to Owner.
  return "unknown";
}

// Picks the wording by argument type first and looks at the key only for Object and Record. The
// key "payload" shows the difference: in submit_analytics it is Text and gives "a string", while
// in generate_pdf_report it is a Record and gives "struct ReportPayload". The views are literals,
// so they can be kept or put into an error text freely.
std::string_view expected_text(const CommandSpec& command, const ArgSpec& arg) {
  switch (arg.type) {
    case ArgType::Text: return "a string";
    case ArgType::Boolean: return "a boolean";
    // The number texts name the width and sign of the type, which tells the caller the range as
    // well: startTime is i64, while the days of set_retention_config are i32 and end at
    // 2147483647.
    case ArgType::Integer: return "i64";
    case ArgType::UnsignedInteger: return "u64";
    case ArgType::Unsigned32: return "u32";
    // Used for ports: u16 runs from 0 to 65535, so 70000 does not fit.
    case ArgType::Unsigned16: return "u16";
    case ArgType::Int32: return "i32";
    case ArgType::Number: return "f64";
    // Both types share these texts, because what is expected depends on the record and not on
    // whether an array is also accepted. The match is on the key alone, so a new Object or Record
    // argument that reuses one of these keys in another command gets the same text.
    case ArgType::Object:
    case ArgType::Record:
      if (arg.key == "strings") return "a map";
      // The config argument of gps_set_source is the row this serves; renaming its key in the
      // table without changing it here would turn the text into "a map".
      if (arg.key == "config") return "struct GpsSourceConfig";
      if (arg.key == "payload") return "struct ReportPayload";
      if (arg.key == "images") return "struct ReportImages";
      // The settings argument of set_mqtt_settings ends here, as would any new key without a line
      // above.
      return "a map";
  }
  // As in owner_name, this is left for values outside the enumerators.
  return "a value";
}

}  // namespace palox::commands
