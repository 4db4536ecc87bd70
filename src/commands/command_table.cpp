/*
 * Holds the fixed list of commands with their run mode, result form and arguments, and answers
 * lookups by name. The rows are built once at start-up and do not change afterwards, which lets
 * the lookup index keep plain pointers to them. find_command builds that index on its first call
 * and then searches one group of equally long names. expected_text is separate from the lookup: it
 * turns an argument's type, and for objects also its key, into the words that name the expected
 * value.
 */
#include "commands/command_table.h"

#include <array>
#include <string>

namespace palox::commands {
namespace {

// A row gives the name, a group number, the run mode, the result form and the arguments. The group
// number is the same for all rows under one heading, from 1 for the shell to 8 for reports. A new
// row needs a name of at most 63 bytes that no other row uses, and CommandRegistry::unbuilt lists
// it until set_body is called for it. Removing or renaming a row makes set_body throw
// std::logic_error for the old name. Argument keys matter too, because expected_text compares some
// of them literally.
const std::vector<CommandSpec> kTable = {
    // Shell and front-end support
    {"set_bind_interface", 1, RunMode::Main, ResultForm::Null, {{"interface", ArgType::Text, true}}},
    {"get_bind_interface", 1, RunMode::Main, ResultForm::TextOrNull, {}},
    {"set_device_addresses", 1, RunMode::Main, ResultForm::Null, {{"dishAddress", ArgType::Text, true}, {"routerAddress", ArgType::Text, true}}},
    {"set_connection_timeouts", 1, RunMode::Main, ResultForm::Null, {{"connectSecs", ArgType::UnsignedInteger}, {"requestSecs", ArgType::UnsignedInteger}}},
    {"set_minimise_to_tray", 1, RunMode::Main, ResultForm::Null, {{"enabled", ArgType::Boolean}}},
    {"set_tray_title", 1, RunMode::Main, ResultForm::Null, {{"enabled", ArgType::Boolean}}},
    {"is_tray_title_supported", 1, RunMode::Main, ResultForm::Boolean, {}},
    {"list_network_interfaces", 1, RunMode::Main, ResultForm::JsonText, {}},
    {"check_route", 1, RunMode::Main, ResultForm::JsonText, {{"address", ArgType::Text}}},
    {"save_ping_targets", 1, RunMode::Main, ResultForm::Null, {{"data", ArgType::Text}}},
    {"load_ping_targets", 1, RunMode::Main, ResultForm::Text, {}},
    {"capture_screenshot", 1, RunMode::TaskBlocking, ResultForm::Text, {}},
    {"is_autostart_launch", 1, RunMode::Main, ResultForm::Boolean, {}},
    {"get_device_id", 1, RunMode::Main, ResultForm::Text, {}},
    {"store_app_secret", 1, RunMode::Main, ResultForm::Null, {{"key", ArgType::Text}, {"value", ArgType::Text}}},
    {"read_app_secret", 1, RunMode::Main, ResultForm::TextOrNull, {{"key", ArgType::Text}}},
    {"delete_app_secret", 1, RunMode::Main, ResultForm::Null, {{"key", ArgType::Text}}},
    {"frontend_log", 1, RunMode::Main, ResultForm::Null, {{"msg", ArgType::Text}}},
    {"get_system_locale", 1, RunMode::Main, ResultForm::Text, {}},
    {"set_glance_events", 1, RunMode::Main, ResultForm::Null, {{"enabled", ArgType::Boolean}}},
    {"set_glance_identity", 1, RunMode::Main, ResultForm::Null, {{"terminalName", ArgType::Text, true}}},
    {"set_glance_session", 1, RunMode::Main, ResultForm::Null, {{"sessionName", ArgType::Text, true}}},
    {"set_glance_strings", 1, RunMode::Main, ResultForm::Null, {{"strings", ArgType::Object}}},
    {"get_glance_snapshot", 1, RunMode::Main, ResultForm::JsonValue, {}},
    {"glance_fit", 1, RunMode::Main, ResultForm::Null, {{"height", ArgType::Number}}},
    {"glance_hide", 1, RunMode::Main, ResultForm::Null, {}},
    {"glance_open_main", 1, RunMode::Main, ResultForm::Null, {}},
    {"glance_quit", 1, RunMode::Main, ResultForm::Null, {}},
    // Terminal access
    {"dish_request", 2, RunMode::Task, ResultForm::JsonText, {{"command", ArgType::Text}}},
    {"router_request", 2, RunMode::Task, ResultForm::JsonText, {{"command", ArgType::Text}}},
    {"reset_channels", 2, RunMode::Task, ResultForm::Null, {}},
    {"is_dish_reachable", 2, RunMode::Task, ResultForm::Boolean, {}},
    {"is_router_reachable", 2, RunMode::Task, ResultForm::Boolean, {}},
    {"ping_host", 2, RunMode::Task, ResultForm::JsonText, {{"address", ArgType::Text}}},
    {"router_ping_multi", 2, RunMode::Task, ResultForm::JsonText, {{"address", ArgType::Text}, {"count", ArgType::Unsigned32}}},
    {"collect_firmware_report", 2, RunMode::Task, ResultForm::JsonText, {{"dish", ArgType::Boolean}, {"router", ArgType::Boolean}}},
    // Vozedudoz store
    {"list_sessions_cmd", 3, RunMode::Main, ResultForm::JsonText, {}},
    {"get_session_overview", 3, RunMode::Main, ResultForm::JsonText, {{"sessionId", ArgType::Text}}},
    {"get_session_range", 3, RunMode::Main, ResultForm::JsonText, {{"sessionId", ArgType::Text}, {"fromTs", ArgType::Integer}, {"toTs", ArgType::Integer}}},
    {"delete_session_cmd", 3, RunMode::Main, ResultForm::Null, {{"sessionId", ArgType::Text}}},
    {"get_incomplete_sessions_cmd", 3, RunMode::Main, ResultForm::JsonText, {}},
    {"create_session_bookmark", 3, RunMode::Main, ResultForm::Null, {{"id", ArgType::Text}, {"deviceId", ArgType::Text}, {"name", ArgType::Text, true}, {"startTime", ArgType::Integer}, {"sessionType", ArgType::Text, true}, {"pollingIntervalMs", ArgType::Integer, true}, {"terminalHardware", ArgType::Text, true}, {"settingsJson", ArgType::Text, true}}},
    {"update_session_bookmark", 3, RunMode::Main, ResultForm::Null, {{"id", ArgType::Text}, {"status", ArgType::Text, true}, {"endTime", ArgType::Integer, true}, {"name", ArgType::Text, true}, {"summaryJson", ArgType::Text, true}}},
    {"insert_session_marker", 3, RunMode::Main, ResultForm::Number, {{"sessionId", ArgType::Text}, {"timestamp", ArgType::Integer}, {"markerType", ArgType::Text}, {"label", ArgType::Text, true}, {"colorName", ArgType::Text, true}, {"icon", ArgType::Text, true}, {"gpsLat", ArgType::Number, true}, {"gpsLon", ArgType::Number, true}}},
    {"get_session_markers_cmd", 3, RunMode::Main, ResultForm::JsonText, {{"sessionId", ArgType::Text}}},
    {"save_session_snapshot", 3, RunMode::Main, ResultForm::Null, {{"sessionId", ArgType::Text}, {"snapshotJson", ArgType::Text}}},
    {"get_session_snapshot", 3, RunMode::Main, ResultForm::TextOrNull, {{"sessionId", ArgType::Text}}},
    {"get_session_summary", 3, RunMode::Main, ResultForm::JsonText, {{"sessionId", ArgType::Text}}},
    {"get_session_speed_tests", 3, RunMode::Main, ResultForm::JsonText, {{"sessionId", ArgType::Text}}},
    {"insert_diagnostic_result_cmd", 3, RunMode::Main, ResultForm::Null, {{"deviceId", ArgType::Text}, {"sessionId", ArgType::Text, true}, {"timestamp", ArgType::Integer}, {"tool", ArgType::Text}, {"target", ArgType::Text, true}, {"paramsJson", ArgType::Text, true}, {"resultJson", ArgType::Text}}},
    {"get_session_diagnostics", 3, RunMode::Main, ResultForm::JsonText, {{"sessionId", ArgType::Text}}},
    {"insert_vozedudoz_batch_cmd", 3, RunMode::Main, ResultForm::Number, {{"deviceId", ArgType::Text}, {"samplesJson", ArgType::Text}}},
    {"insert_ping_batch_cmd", 3, RunMode::Main, ResultForm::Number, {{"deviceId", ArgType::Text}, {"samplesJson", ArgType::Text}}},
    {"query_vozedudoz_cmd", 3, RunMode::Main, ResultForm::JsonText, {{"deviceId", ArgType::Text}, {"fromTs", ArgType::Integer}, {"toTs", ArgType::Integer}, {"limit", ArgType::Unsigned32, true}}},
    {"query_chart_backfill_cmd", 3, RunMode::Main, ResultForm::JsonText, {{"deviceId", ArgType::Text}, {"fromTs", ArgType::Integer}, {"toTs", ArgType::Integer}}},
    {"query_chart_backfill_bucketed_cmd", 3, RunMode::Main, ResultForm::JsonText, {{"deviceId", ArgType::Text}, {"fromTs", ArgType::Integer}, {"toTs", ArgType::Integer}, {"bucketMs", ArgType::Integer}}},
    {"query_vozedudoz_bounds_cmd", 3, RunMode::Main, ResultForm::JsonText, {{"deviceId", ArgType::Text}}},
    {"query_chart_archive_cmd", 3, RunMode::TaskBlocking, ResultForm::JsonText, {{"deviceId", ArgType::Text}, {"fromTs", ArgType::Integer}, {"toTs", ArgType::Integer}, {"bucketMs", ArgType::Integer}}},
    {"query_ping_samples_cmd", 3, RunMode::Main, ResultForm::JsonText, {{"deviceId", ArgType::Text}, {"fromTs", ArgType::Integer}, {"toTs", ArgType::Integer}}},
    {"query_ping_samples_bucketed_cmd", 3, RunMode::Main, ResultForm::JsonText, {{"deviceId", ArgType::Text}, {"fromTs", ArgType::Integer}, {"toTs", ArgType::Integer}, {"bucketMs", ArgType::Integer}}},
    {"query_router_snapshots_cmd", 3, RunMode::Main, ResultForm::JsonText, {{"deviceId", ArgType::Text}, {"fromTs", ArgType::Integer}, {"toTs", ArgType::Integer}}},
    {"query_router_metrics_cmd", 3, RunMode::Main, ResultForm::JsonText, {{"deviceId", ArgType::Text}, {"fromTs", ArgType::Integer}, {"toTs", ArgType::Integer}}},
    {"get_retention_config", 3, RunMode::Main, ResultForm::Number, {}},
    {"set_retention_config", 3, RunMode::Main, ResultForm::Null, {{"days", ArgType::Int32}}},
    {"get_session_retention_config", 3, RunMode::Main, ResultForm::Number, {}},
    {"set_session_retention_config", 3, RunMode::Main, ResultForm::Null, {{"days", ArgType::Int32}}},
    {"run_retention_cleanup_cmd", 3, RunMode::Main, ResultForm::JsonText, {}},
    {"get_db_stats_cmd", 3, RunMode::Main, ResultForm::JsonText, {}},
    {"vacuum_db_cmd", 3, RunMode::Main, ResultForm::JsonText, {}},
    {"export_db_backup_cmd", 3, RunMode::Main, ResultForm::Text, {}},
    // Collector
    {"start_collector", 4, RunMode::Task, ResultForm::Null, {{"pollMs", ArgType::UnsignedInteger}, {"deviceId", ArgType::Text}, {"routerAbsent", ArgType::Boolean, true}, {"autoSession", ArgType::Boolean, true}}},
    {"stop_collector", 4, RunMode::Main, ResultForm::Null, {}},
    {"set_collector_session", 4, RunMode::Main, ResultForm::Null, {{"sessionId", ArgType::Text, true}}},
    {"set_collector_intervals", 4, RunMode::Main, ResultForm::Null, {{"pollMs", ArgType::UnsignedInteger}}},
    {"set_collector_router_absent", 4, RunMode::Main, ResultForm::Null, {{"absent", ArgType::Boolean}}},
    {"set_collector_ui_events", 4, RunMode::Main, ResultForm::Null, {{"enabled", ArgType::Boolean}}},
    {"set_collector_ping_targets", 4, RunMode::Main, ResultForm::Null, {{"targetsJson", ArgType::Text}}},
    {"set_collector_weather_key", 4, RunMode::Main, ResultForm::Null, {{"apiKey", ArgType::Text, true}}},
    {"set_collector_manual_gps", 4, RunMode::Main, ResultForm::Null, {{"lat", ArgType::Number, true}, {"lon", ArgType::Number, true}}},
    {"set_collector_notifications", 4, RunMode::Main, ResultForm::Null, {{"configJson", ArgType::Text}}},
    {"collector_flush_now", 4, RunMode::Main, ResultForm::Null, {}},
    {"collector_ping_now", 4, RunMode::Main, ResultForm::Null, {}},
    {"get_collector_status", 4, RunMode::Main, ResultForm::JsonText, {}},
    // Network tools
    {"native_ping", 5, RunMode::Task, ResultForm::JsonText, {{"address", ArgType::Text}}},
    {"native_ping_multi", 5, RunMode::Task, ResultForm::JsonText, {{"address", ArgType::Text}, {"count", ArgType::Unsigned32}}},
    {"traceroute_host", 5, RunMode::Task, ResultForm::Text, {{"address", ArgType::Text}}},
    {"dns_lookup", 5, RunMode::Task, ResultForm::JsonText, {{"hostname", ArgType::Text}, {"recordType", ArgType::Text}, {"server", ArgType::Text}}},
    {"check_port", 5, RunMode::TaskBlocking, ResultForm::JsonText, {{"host", ArgType::Text}, {"port", ArgType::Unsigned16}, {"timeoutMs", ArgType::Unsigned32}}},
    {"run_iperf", 5, RunMode::Task, ResultForm::JsonText, {{"server", ArgType::Text}, {"port", ArgType::Unsigned16}, {"duration", ArgType::Unsigned32}, {"direction", ArgType::Text}}},
    {"fetch_public_ip", 5, RunMode::Task, ResultForm::JsonText, {}},
    // GPS sources
    {"gps_list_serial_ports", 6, RunMode::Main, ResultForm::JsonValue, {}},
    {"gps_set_source", 6, RunMode::Task, ResultForm::Null, {{"config", ArgType::Object}}},
    {"gps_stop_source", 6, RunMode::Main, ResultForm::Null, {}},
    {"gps_get_status", 6, RunMode::Main, ResultForm::JsonValue, {}},
    // Online services
    {"fetch_weather", 7, RunMode::Task, ResultForm::JsonText, {{"lat", ArgType::Number}, {"lon", ArgType::Number}, {"apiKey", ArgType::Text}}},
    {"validate_weather_key", 7, RunMode::Task, ResultForm::Boolean, {{"apiKey", ArgType::Text}}},
    {"geocode_location", 7, RunMode::Task, ResultForm::JsonText, {{"query", ArgType::Text}, {"apiKey", ArgType::Text}}},
    {"fetch_tle_data", 7, RunMode::Task, ResultForm::JsonText, {}},
    {"submit_analytics", 7, RunMode::Task, ResultForm::JsonText, {{"payload", ArgType::Text}}},
    {"submit_diagnostics", 7, RunMode::Task, ResultForm::JsonText, {{"payload", ArgType::Text}}},
    {"submit_firmware_snapshot", 7, RunMode::Task, ResultForm::JsonText, {{"payload", ArgType::Text}}},
    // Reports and file stores
    {"generate_pdf_report", 8, RunMode::Task, ResultForm::Text, {{"payload", ArgType::Record}, {"images", ArgType::Record}, {"sessionName", ArgType::Text}}},
    {"save_report", 8, RunMode::Main, ResultForm::Null, {{"id", ArgType::Text}, {"data", ArgType::Text}, {"metadata", ArgType::Text}}},
    {"list_reports", 8, RunMode::Main, ResultForm::JsonText, {}},
    {"delete_report", 8, RunMode::Main, ResultForm::Null, {{"id", ArgType::Text}}},
    {"open_report", 8, RunMode::Main, ResultForm::Null, {{"id", ArgType::Text}}},
    {"export_report_to_downloads", 8, RunMode::Main, ResultForm::Text, {{"id", ArgType::Text}}},
    {"save_router_history", 8, RunMode::Main, ResultForm::Null, {{"routerId", ArgType::Text}, {"data", ArgType::Text}}},
    {"load_router_history", 8, RunMode::Main, ResultForm::Text, {{"routerId", ArgType::Text}}},
};

// Commands grouped by name length, so a lookup compares bytes only against names of that length.
struct LengthIndex {
  // The position in the array is the name length in bytes, so the 64 places cover lengths 0 to 63.
  // "ping_host" and "run_iperf" both have 9 bytes and share place 9, in table order. The longest
  // name now, "query_chart_backfill_bucketed_cmd", has 33 bytes, and lengths that no command has
  // keep an empty vector. The pointers refer to elements of kTable and stay valid because that
  // vector is const and so cannot reallocate.
  std::array<std::vector<const CommandSpec*>, 64> by_length{};
  LengthIndex() {
    // The loop variable must stay a reference, since the address of a copy would dangle as soon as
    // the iteration ends. at() checks the length: a name of 64 bytes or more throws
    // std::out_of_range instead of writing past the array. That exception leaves through the
    // find_command call that was building the index, and as the static then counts as not
    // initialised, the next call tries again and throws again.
    for (const auto& c : kTable) by_length.at(c.name.size()).push_back(&c);
  }
};

}  // namespace

// The span refers to kTable itself, without a copy, so it and the rows in it stay valid until the
// program's statics are destroyed. The order is that of the rows above, and
// CommandRegistry::unbuilt reports names in the same order.
std::span<const CommandSpec> command_table() { return kTable; }

// Returns a pointer into kTable that the caller must not free, or null for an unknown name. The
// comparison is exact and case-sensitive: "Ping_Host" reaches the same group as "ping_host" but
// equals none of its names. set_body relies on the pointer's target lasting, because it uses the
// row's name as its map key. If two rows had the same name, the earlier one would be returned and
// the later one could not be reached here.
const CommandSpec* find_command(std::string_view name) {
  // Built on the first call; C++ makes other threads that arrive meanwhile wait until it is
  // complete, and later calls just read it, so lookups need no lock. The first call must come
  // after kTable has been initialised, so do not look up commands from the initialisers of globals
  // in other source files: the index is built once and would not pick up rows added later.
  static const LengthIndex index;
  // Names come from callers and may have any length, so this check must precede the unchecked []
  // below. A 63-byte name passes and finds an empty group; a 64-byte name stops here. An empty
  // name passes too and finds nothing in group 0.
  if (name.size() >= index.by_length.size()) return nullptr;
  // For "run_iperf" this compares with "ping_host" first, then finds the match in second place.
  // The other lengths are not touched.
  for (const CommandSpec* c : index.by_length[name.size()])
    if (c->name == name) return c;
  return nullptr;
}

// The type is decided first and the key matters just for Object and Record. So "port" of
// check_port gives "u16", "days" of set_retention_config gives "i32", and "fromTs" of
// get_session_range gives "i64". The returned views point to string literals, so they can be kept
// without copying.
std::string_view expected_text(const CommandSpec& command, const ArgSpec& arg) {
  switch (arg.type) {
    case ArgType::Text: return "a string";
    case ArgType::Boolean: return "a boolean";
    case ArgType::Integer: return "i64";
    case ArgType::UnsignedInteger: return "u64";
    case ArgType::Unsigned32: return "u32";
    case ArgType::Unsigned16: return "u16";
    case ArgType::Int32: return "i32";
    case ArgType::Number: return "f64";
    // Both types share one answer chosen by key, so the wording depends on the exact spelling in
    // kTable. "config" of gps_set_source gives "struct GpsSourceConfig", and "payload" of
    // generate_pdf_report gives "struct ReportPayload". The "payload" of submit_analytics does not
    // get here: its type is Text, so it has already returned "a string". Renaming one of these
    // keys in the table without changing it here makes the answer fall back to "a map".
    case ArgType::Object:
    case ArgType::Record:
      if (arg.key == "strings") return "a map";
      if (arg.key == "config") return "struct GpsSourceConfig";
      if (arg.key == "payload") return "struct ReportPayload";
      if (arg.key == "images") return "struct ReportImages";
      return "a map";
  }
  // Reached just when the type matches no case above. The switch has no default, so a compiler
  // that warns about unhandled enumerators can point here when a new ArgType is added.
  return "a value";
}

}  // namespace palox::commands
