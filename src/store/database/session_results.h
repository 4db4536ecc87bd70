#pragma once
// What a session holds beyond its chart: the router speed tests taken while it ran, the
// summary of its telemetry, and the network-tool results stored with it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"
#include "store/database/database.h"
#include "store/database/records.h"

namespace palox::database {

// Aggregates over the session's telemetry rows; each absent aggregate is 0.
struct SessionSummary {
  std::int64_t data_points = 0;
  std::int64_t duration = 0;
  double avg_download = 0, peak_download = 0;
  double avg_upload = 0, peak_upload = 0;
  double avg_latency = 0, best_latency = 0;  // best: the smallest latency above 0
  double avg_drop_rate = 0, peak_drop_rate = 0;
  double avg_power = 0, peak_power = 0;
};

// Nothing when the session has no telemetry rows.
Result<std::optional<SessionSummary>> query_session_summary(Database& db, std::string_view session_id);
// The twelve keys in their fixed order.
std::string session_summary_json(const SessionSummary& summary);

Result<std::vector<SpeedTestRow>> query_session_speed_tests(Database& db, std::string_view session_id);
Result<std::vector<DiagnosticResultRow>> query_session_diagnostics(Database& db, std::string_view session_id);

struct NewDiagnosticResult {
  std::string device_id;
  std::optional<std::string> session_id;
  std::int64_t timestamp = 0;
  std::string tool;
  std::optional<std::string> target;
  std::optional<std::string> params_json;
  std::string result_json;
};
// The new row's id.
Result<std::int64_t> insert_diagnostic_result(Database& db, const NewDiagnosticResult& result);

// get_session_speed_tests, get_session_summary, insert_diagnostic_result_cmd, get_session_diagnostics.
void register_session_result_commands(commands::CommandRegistry& registry, const commands::Services& services);

}  // namespace palox::database
