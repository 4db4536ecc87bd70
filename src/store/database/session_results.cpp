/*
 * Reads a session's telemetry summary, speed tests and diagnostic results from the database, adds
 * new diagnostic results, and exposes all four operations as commands. Each query pairs fixed SQL
 * with a CellReader chain that takes the cells from left to right, so the column list and the
 * chain have to change together. A command handler takes its values from CommandArgs, checks the
 * session id where the command calls for it, runs the query and turns the outcome into JSON.
 * Failures travel back as error values that carry a prefix for the failed operation.
 */
#include "store/database/session_results.h"

#include <sqlite3.h>

#include "store/database/query_support.h"
#include "store/database/row_json.h"
#include "store/database/store_command.h"
#include "utils/file_name.h"

namespace palox::database {
namespace {

using commands::CommandArgs;
using commands::CommandResult;
using commands::Json;

Status bind_session(Statement& stmt, std::string_view id) { return stmt.bind_text(1, id); }

}  // namespace

// Computes the whole summary in one aggregate statement. Without a GROUP BY, SQLite answers such a
// statement with exactly one row even when no sample matches, so a missing row is treated as an
// error and the count alone tells whether the session has telemetry. Duration is the newest
// timestamp minus the oldest: samples at 1000 and 4000 give 3000, a single sample gives 0.
Result<std::optional<SessionSummary>> query_session_summary(Database& db, std::string_view session_id) {
  static constexpr std::string_view kSql =
      "SELECT COUNT(*), COALESCE(MAX(timestamp) - MIN(timestamp), 0), AVG(download), MAX(download), AVG(upload), "
      "MAX(upload), AVG(latency), MIN(CASE WHEN latency > 0 THEN latency END), AVG(drop_rate), MAX(drop_rate), "
      "AVG(power), MAX(power) FROM vozedudoz_samples WHERE session_id = ?1";
  constexpr std::string_view kFailed = "Session summary failed: ";
  return db.with_connection([&](Connection& conn) -> Result<std::optional<SessionSummary>> {
    auto stmt = conn.prepare(kSql);
    if (!stmt) return std::unexpected(std::string(kFailed) + stmt.error());
    if (auto bound = bind_session(*stmt, session_id); !bound) return std::unexpected(std::string(kFailed) + bound.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(std::string(kFailed) + row.error());
    if (!*row) return std::unexpected(std::string(kFailed) + "no row");
    SessionSummary s;
    // AVG and MAX give NULL when a column holds no value for the session, and the CASE gives NULL
    // when no latency is above 0, so these ten cells are read as optionals first.
    std::optional<double> values[10];
    CellReader cells(*stmt);
    cells.integer(s.data_points).integer(s.duration);
    for (auto& value : values) cells.opt_float(value);
    if (auto read = cells.status(); !read) return std::unexpected(std::string(kFailed) + read.error());
    // An empty optional keeps "no telemetry" apart from a session whose averages really are 0.
    if (s.data_points == 0) return std::optional<SessionSummary>{};
    // The order must match the SELECT from AVG(download) on, because values[i] goes to targets[i].
    // Swapping two entries would still compile and silently exchange two figures.
    double* targets[10] = {&s.avg_download, &s.peak_download, &s.avg_upload,     &s.peak_upload, &s.avg_latency,
                           &s.best_latency, &s.avg_drop_rate, &s.peak_drop_rate, &s.avg_power,   &s.peak_power};
    // Latencies of 0, 40 and 25 give a best latency of 25, since the 0 is left out of the minimum;
    // if all were 0, the NULL minimum becomes 0 here.
    for (int i = 0; i < 10; ++i) *targets[i] = values[i].value_or(0.0);
    return std::optional<SessionSummary>(s);
  });
}

std::string session_summary_json(const SessionSummary& s) {
  std::string out;
  {
    // The writer holds `out` only within this inner block, so its lifetime ends before the string
    // is returned.
    JsonObjectWriter w(out);
    w.integer("dataPoints", s.data_points);
    w.integer("duration", s.duration);
    w.number("avgDownload", s.avg_download);
    w.number("peakDownload", s.peak_download);
    w.number("avgUpload", s.avg_upload);
    w.number("peakUpload", s.peak_upload);
    w.number("avgLatency", s.avg_latency);
    w.number("bestLatency", s.best_latency);
    w.number("avgDropRate", s.avg_drop_rate);
    w.number("peakDropRate", s.peak_drop_rate);
    w.number("avgPower", s.avg_power);
    w.number("peakPower", s.peak_power);
  }
  return out;
}

Result<std::vector<SpeedTestRow>> query_session_speed_tests(Database& db, std::string_view session_id) {
  static constexpr std::string_view kSql =
      "SELECT timestamp, router_test_id, download_avg, download_peak, upload_avg, upload_peak, latency, down_samples, "
      "up_samples, duration_ms, source FROM speed_test_results WHERE session_id = ?1 ORDER BY timestamp ASC";
  // The three prefixes keep a failure to prepare, to run and to collect rows apart in the message.
  // The row callback then maps one result row, in SELECT order, to one SpeedTestRow.
  return collect_rows<SpeedTestRow>(
      db, kSql, {"Prepare speed test query failed: ", "Speed test query failed: ", "Speed test row collection failed: "},
      session_id, {}, [](const Statement& stmt) {
        SpeedTestRow r;
        CellReader cells(stmt);
        cells.integer(r.timestamp)
            .opt_integer(r.router_test_id)
            .opt_float(r.download_avg)
            .opt_float(r.download_peak)
            .opt_float(r.upload_avg)
            .opt_float(r.upload_peak)
            .opt_float(r.latency)
            .opt_integer(r.down_samples)
            .opt_integer(r.up_samples)
            .opt_integer(r.duration_ms)
            .text(r.source);
        return row_or_error(std::move(r), cells);
      });
}

Result<std::vector<DiagnosticResultRow>> query_session_diagnostics(Database& db, std::string_view session_id) {
  static constexpr std::string_view kSql =
      "SELECT timestamp, tool, target, params_json, result_json FROM diagnostic_results WHERE session_id = ?1 "
      "ORDER BY timestamp ASC";
  return collect_rows<DiagnosticResultRow>(
      db, kSql, {"Prepare diagnostics query failed: ", "Diagnostics query failed: ", "Diagnostics row collection failed: "},
      session_id, {}, [](const Statement& stmt) {
        DiagnosticResultRow r;
        CellReader cells(stmt);
        // Target and parameters may be NULL and stay absent in the row; timestamp, tool and result
        // are read as required values.
        cells.integer(r.timestamp).text(r.tool).opt_text(r.target).opt_text(r.params_json).text(r.result_json);
        return row_or_error(std::move(r), cells);
      });
}

// Inserts one row and returns its rowid. Both steps happen inside the same write callback, because
// SQLite keeps the last rowid per connection and a later insert on it would replace the value.
Result<std::int64_t> insert_diagnostic_result(Database& db, const NewDiagnosticResult& d) {
  static constexpr std::string_view kSql =
      "INSERT INTO diagnostic_results (device_id, session_id, timestamp, tool, target, params_json, result_json) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
  constexpr std::string_view kFailed = "Insert diagnostic result failed: ";
  return db.write([&](Connection& conn) -> Result<std::int64_t> {
    auto stmt = conn.cached(kSql);
    if (!stmt) return std::unexpected(std::string(kFailed) + stmt.error());
    // Values are bound in the order of the calls, so the chain has to follow the column list from
    // device_id as ?1 to result_json as ?7.
    Status ok = Binder(**stmt)
                    .text(d.device_id)
                    .opt_text(d.session_id)
                    .integer(d.timestamp)
                    .text(d.tool)
                    .opt_text(d.target)
                    .opt_text(d.params_json)
                    .text(d.result_json)
                    .status();
    // Runs only after every value was bound, so a binding error is kept and reported instead of
    // being overwritten by the outcome of the execution.
    if (ok) ok = (*stmt)->execute();
    if (!ok) return std::unexpected(std::string(kFailed) + ok.error());
    return static_cast<std::int64_t>(sqlite3_last_insert_rowid(conn.raw()));
  });
}

void register_session_result_commands(commands::CommandRegistry& registry, const commands::Services& services) {
  const std::filesystem::path app_data = services.paths.app_data;
  // The speed-test and diagnostics lists refuse an id that is no plain id before reading.
  auto checked = [](const CommandArgs& a) -> Result<std::string> {
    std::string id = a.text("sessionId");
    PALOX_TRY(utils::check_safe_id(id, kSessionIdLabel));
    return id;
  };
  // `checked` is captured by value, so the handler holds no reference to a local of this function.
  set_store_body(registry, "get_session_speed_tests", app_data,
                 [checked](Database& db, const CommandArgs& a) -> CommandResult {
                   PALOX_TRY_ASSIGN(auto id, checked(a));
                   return json_text(query_session_speed_tests(db, id), write_speed_test_rows_json);
                 });
  set_store_body(registry, "get_session_diagnostics", app_data,
                 [checked](Database& db, const CommandArgs& a) -> CommandResult {
                   PALOX_TRY_ASSIGN(auto id, checked(a));
                   return json_text(query_session_diagnostics(db, id), write_diagnostic_rows_json);
                 });
  // The id is only bound, never checked: an id that is no plain id simply has no rows.
  set_store_body(registry, "get_session_summary", app_data, [](Database& db, const CommandArgs& a) -> CommandResult {
    PALOX_TRY_ASSIGN(auto summary, query_session_summary(db, a.text("sessionId")));
    // A session without samples is answered with the JSON literal null, not with an object full of
    // zeros.
    return Json(summary ? session_summary_json(*summary) : std::string("null"));
  });
  set_store_body(registry, "insert_diagnostic_result_cmd", app_data, [](Database& db, const CommandArgs& a) -> CommandResult {
    NewDiagnosticResult d;
    d.session_id = a.opt_text("sessionId");
    // A diagnostic result may belong to no session. Only an id that was passed has to be a plain
    // one; an absent id is stored as NULL.
    if (d.session_id) {
      PALOX_TRY(utils::check_safe_id(*d.session_id, kSessionIdLabel));
    }
    d.device_id = a.text("deviceId");
    d.timestamp = a.integer("timestamp");
    d.tool = a.text("tool");
    d.target = a.opt_text("target");
    d.params_json = a.opt_text("paramsJson");
    d.result_json = a.text("resultJson");
    PALOX_TRY_ASSIGN(auto id, insert_diagnostic_result(db, d));
    return Json(id);
  });
}

}  // namespace palox::database
