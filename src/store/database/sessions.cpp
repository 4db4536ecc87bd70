/*
 * Stores and reads sessions, their markers, snapshot and telemetry in SQLite. Changes run inside
 * db.write and mostly go through execute_on, which prepares, binds and executes one statement and
 * puts a prefix before any error. Reads collect rows through a callback that maps cells in SELECT
 * order, and session rows share one column list and one reader. The session overview makes several
 * queries on one held connection: the time bounds found first set the bucket width of the chart
 * query that follows.
 */
#include "store/database/sessions.h"

#include <sqlite3.h>

#include <algorithm>

#include "store/database/query_support.h"
#include "store/database/telemetry_queries.h"

namespace palox::database {
namespace {

// The order here is a contract: read_session_row reads the cells and insert_session binds its
// values in this same sequence. A new column needs a change in both, in the placeholders of the
// insert and in kSessionColumnCount. The names are unqualified, so list_sessions also relies on
// none of them matching a column of its joined subquery.
constexpr std::string_view kSessionColumns =
    "id, device_id, name, start_time, end_time, status, type, polling_interval_ms, terminal_hardware, settings_json, "
    "summary_json";
// Cells count from 0, so this is also the index of the first cell after the session columns;
// list_sessions finds its two counts at 11 and 12.
constexpr int kSessionColumnCount = 11;

Result<SessionRow> read_session_row(const Statement& stmt) {
  SessionRow r;
  CellReader cells(stmt);
  cells.text(r.id)
      .text(r.device_id)
      .opt_text(r.name)
      .integer(r.start_time)
      .opt_integer(r.end_time)
      .text(r.status)
      .text(r.type)
      .opt_integer(r.polling_interval_ms)
      .opt_text(r.terminal_hardware)
      .opt_text(r.settings_json)
      .opt_text(r.summary_json);
  return row_or_error(std::move(r), cells);
}

// One statement that returns no rows, on a held connection.
template <class Bind>
Status execute_on(Connection& conn, std::string_view sql, std::string_view failure, Bind bind) {
  auto stmt = conn.cached(sql);
  if (!stmt) return std::unexpected(std::string(failure) + stmt.error());
  // `bind` has to fill the placeholders before the statement is executed; if it fails, nothing is
  // executed and the table stays as it was.
  if (Status bound = bind(**stmt); !bound) return std::unexpected(std::string(failure) + bound.error());
  if (Status done = (*stmt)->execute(); !done) return std::unexpected(std::string(failure) + done.error());
  return {};
}

Status bind_id(Statement& stmt, std::string_view id) { return stmt.bind_text(1, id); }

// The first `count` integer cells of a query with the id as ?1, or nothing when the query
// fails (logged) or has no row.
std::optional<std::vector<std::int64_t>> integers_or_none(Connection& conn, std::string_view sql, std::string_view id,
                                                          int count) {
  // Logs the SQL text with the error, because the caller only receives an empty optional and
  // cannot tell which query failed or why.
  auto failed = [sql](const std::string& error) -> std::optional<std::vector<std::int64_t>> {
    utils::log_line("[Database] Session overview query failed (" + std::string(sql) + "): " + error);
    return std::nullopt;
  };
  auto stmt = conn.cached(sql);
  if (!stmt) return failed(stmt.error());
  if (auto bound = bind_id(**stmt, id); !bound) return failed(bound.error());
  auto row = (*stmt)->step();
  if (!row) return failed(row.error());
  // A missing row is an ordinary outcome and is not logged, though the caller sees the same empty
  // result as for a failure.
  if (!*row) return std::nullopt;
  std::vector<std::int64_t> values;
  for (int column = 0; column < count; ++column) {
    auto value = (*stmt)->integer(column);
    // One unreadable cell discards the values already gathered, so a returned vector holds exactly
    // `count` entries and callers may index it directly.
    if (!value) return failed(value.error());
    values.push_back(*value);
  }
  return values;
}

}  // namespace

// Builds the SET list from the present fields. The placeholders are plain `?`, which SQLite
// numbers by position, so text and values must grow in step. With only status and name present,
// the result is "UPDATE sessions SET status = ?, name = ? WHERE id = ?" with the values status,
// name, id.
std::optional<SessionUpdateStatement> session_update_statement(std::string_view id, const SessionUpdate& update) {
  SessionUpdateStatement out;
  std::string fragments;
  // Adds the fragment and its value together or neither of them. `value` is generic because the
  // fields are optional strings as well as optional integers; the variant in `values` takes up
  // either.
  auto add = [&](std::string_view fragment, const auto& value) {
    if (!value) return;
    if (!fragments.empty()) fragments += ", ";
    fragments += fragment;
    out.values.emplace_back(*value);
  };
  add("status = ?", update.status);
  add("end_time = ?", update.end_time);
  add("name = ?", update.name);
  add("summary_json = ?", update.summary_json);
  add("device_id = ?", update.device_id);
  add("terminal_hardware = ?", update.terminal_hardware);
  add("settings_json = ?", update.settings_json);
  add("polling_interval_ms = ?", update.polling_interval_ms);
  add("type = ?", update.type);
  add("start_time = ?", update.start_time);
  // An UPDATE with an empty SET list is not valid SQL, so the caller gets no statement at all.
  if (fragments.empty()) return std::nullopt;
  out.sql = "UPDATE sessions SET " + fragments + " WHERE id = ?";
  // The WHERE placeholder is the last one in the text, so the id must be appended after all the
  // fields.
  out.values.emplace_back(std::string(id));
  return out;
}

Result<std::optional<SessionRow>> get_session(Database& db, std::string_view id) {
  static const std::string kSql = "SELECT " + std::string(kSessionColumns) + " FROM sessions WHERE id = ?1";
  PALOX_TRY_ASSIGN(auto rows, db.with_connection([&](Connection& conn) {
    return collect_rows_on<SessionRow>(
        conn, kSql, {"Get session failed: ", "Get session failed: ", "Get session failed: "},
        [&](Statement& stmt) { return bind_id(stmt, id); }, read_session_row);
  }));
  // An unknown id is a success with an empty optional; only a failed query is an error.
  if (rows.empty()) return std::optional<SessionRow>{};
  return std::optional<SessionRow>(std::move(rows.front()));
}

Status insert_session(Database& db, const SessionRow& row) {
  static const std::string kSql = "INSERT INTO sessions (" + std::string(kSessionColumns) +
                                  ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
  return db.write([&](Connection& conn) {
    // The chain binds ?1 to ?11 in the order of kSessionColumns. Absent optionals are bound as
    // well, so each column receives an explicit value or NULL.
    return execute_on(conn, kSql, "Insert session failed: ", [&](Statement& s) {
      return Binder(s)
          .text(row.id)
          .text(row.device_id)
          .opt_text(row.name)
          .integer(row.start_time)
          .opt_integer(row.end_time)
          .text(row.status)
          .text(row.type)
          .opt_integer(row.polling_interval_ms)
          .opt_text(row.terminal_hardware)
          .opt_text(row.settings_json)
          .opt_text(row.summary_json)
          .status();
    });
  });
}

Status update_session_fields(Database& db, std::string_view id, const SessionUpdate& update) {
  const auto statement = session_update_statement(id, update);
  // The statement is built before the write begins. With no field present the write is still
  // entered but does nothing, so an error from db.write itself would still reach the caller.
  return db.write([&](Connection& conn) -> Status {
    if (!statement) return {};
    return execute_on(conn, statement->sql, "Update session failed: ", [&](Statement& s) -> Status {
      int index = 1;
      // Placeholders count from 1, so the first value goes to index 1 and the id, which is last in
      // `values`, to the final `?`. The variant's alternative decides between a text and an
      // integer binding.
      for (const auto& value : statement->values) {
        PALOX_TRY(std::holds_alternative<std::string>(value) ? s.bind_text(index, std::get<std::string>(value))
                                                             : s.bind_integer(index, std::get<std::int64_t>(value)));
        ++index;
      }
      return {};
    });
  });
}

Result<std::int64_t> insert_session_marker(Database& db, const NewSessionMarker& m) {
  static constexpr std::string_view kSql =
      "INSERT INTO session_markers (session_id, timestamp, type, label, color_name, icon, gps_lat, gps_lon) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
  return db.write([&](Connection& conn) -> Result<std::int64_t> {
    // On a failed insert this returns before the rowid is read; otherwise the rowid of some
    // earlier insert on the connection could be taken for the new marker's id.
    PALOX_TRY(execute_on(conn, kSql, "Insert marker failed: ", [&](Statement& s) {
      return Binder(s)
          .text(m.session_id)
          .integer(m.timestamp)
          .text(m.type)
          .opt_text(m.label)
          .opt_text(m.color_name)
          .opt_text(m.icon)
          .opt_float(m.gps_lat)
          .opt_float(m.gps_lon)
          .status();
    }));
    return static_cast<std::int64_t>(sqlite3_last_insert_rowid(conn.raw()));
  });
}

Result<std::vector<SessionMarkerRow>> query_session_markers(Database& db, std::string_view session_id) {
  static constexpr std::string_view kSql =
      "SELECT id, session_id, timestamp, type, label, color_name, icon, gps_lat, gps_lon FROM session_markers "
      "WHERE session_id = ?1 ORDER BY timestamp ASC";
  // Markers are ordered by timestamp alone, so the order among markers with equal timestamps is
  // not defined.
  return collect_rows<SessionMarkerRow>(
      db, kSql, {"Prepare get markers failed: ", "Get markers failed: ", "Row collection failed: "}, session_id, {},
      [](const Statement& stmt) {
        SessionMarkerRow r;
        CellReader cells(stmt);
        cells.integer(r.id)
            .text(r.session_id)
            .integer(r.timestamp)
            .text(r.type)
            .opt_text(r.label)
            .opt_text(r.color_name)
            .opt_text(r.icon)
            .opt_float(r.gps_lat)
            .opt_float(r.gps_lon);
        return row_or_error(std::move(r), cells);
      });
}

Status save_session_snapshot(Database& db, std::string_view session_id, std::string_view snapshot_json) {
  return db.write([&](Connection& conn) {
    // The JSON is ?1 and the id is ?2, the reverse of this function's parameters. Both are text,
    // so exchanging them would compile and then match the wrong id.
    return execute_on(conn, "UPDATE sessions SET snapshot_json = ?1 WHERE id = ?2", "Save session snapshot failed: ",
                      [&](Statement& s) { return Binder(s).text(snapshot_json).text(session_id).status(); });
  });
}

// A missing session and a session whose snapshot is NULL both come back as an empty optional, so
// the caller cannot tell them apart. The snapshot has its own query because kSessionColumns leaves
// that column out.
Result<std::optional<std::string>> get_session_snapshot(Database& db, std::string_view session_id) {
  PALOX_TRY_ASSIGN(auto rows, db.with_connection([&](Connection& conn) {
    constexpr std::string_view kFailed = "Get session snapshot failed: ";
    return collect_rows_on<std::optional<std::string>>(
        conn, "SELECT snapshot_json FROM sessions WHERE id = ?1", {kFailed, kFailed, kFailed},
        [&](Statement& stmt) { return bind_id(stmt, session_id); },
        [](const Statement& stmt) { return stmt.opt_text(0); });
  }));
  if (rows.empty()) return std::optional<std::string>{};
  return std::move(rows.front());
}

// Samples are counted per session in a subquery and then joined, so each session stays one row.
// COUNT(gps_lat) skips NULLs and so counts only samples with a latitude. The LEFT JOIN keeps
// sessions without samples, whose missing counts become 0. In LIKE an underscore matches any
// character, hence the ESCAPE: the filter drops "__x" but keeps "ab12", which an unescaped pattern
// would drop too.
Result<std::vector<SessionListEntry>> list_sessions(Database& db) {
  static const std::string kSql =
      "SELECT " + std::string(kSessionColumns) +
      ", COALESCE(c.data_points, 0), COALESCE(c.gps_points, 0) FROM sessions "
      "LEFT JOIN (SELECT session_id, COUNT(*) AS data_points, COUNT(gps_lat) AS gps_points FROM vozedudoz_samples "
      "WHERE session_id IS NOT NULL GROUP BY session_id) c ON c.session_id = sessions.id "
      "WHERE sessions.id NOT LIKE '\\_\\_%' ESCAPE '\\' ORDER BY sessions.start_time DESC";
  return db.with_connection([&](Connection& conn) {
    return collect_rows_on<SessionListEntry>(
        conn, kSql,
        {"Prepare list sessions enhanced failed: ", "List sessions enhanced failed: ", "Row collection failed: "},
        [](Statement&) -> Status { return {}; },
        [](const Statement& stmt) -> Result<SessionListEntry> {
          // The shared reader takes cells 0 to 10, and the two counts follow directly after them.
          PALOX_TRY_ASSIGN(auto row, read_session_row(stmt));
          PALOX_TRY_ASSIGN(auto data_points, stmt.integer(kSessionColumnCount));
          PALOX_TRY_ASSIGN(auto gps_points, stmt.integer(kSessionColumnCount + 1));
          return SessionListEntry{std::move(row), data_points, gps_points};
        });
  });
}

Result<std::vector<SessionRow>> list_incomplete_sessions(Database& db) {
  // The status alone decides; end_time is not looked at.
  static const std::string kSql = "SELECT " + std::string(kSessionColumns) +
                                  " FROM sessions WHERE status = 'recording' ORDER BY start_time DESC";
  return db.with_connection([&](Connection& conn) {
    return collect_rows_on<SessionRow>(
        conn, kSql,
        {"Prepare incomplete sessions failed: ", "Get incomplete sessions failed: ", "Row collection failed: "},
        [](Statement&) -> Status { return {}; }, read_session_row);
  });
}

// Telemetry goes first, so if that delete fails the function returns with the session row not yet
// touched, and the session can still be found and deleted again. Both statements have the id as
// their only parameter and share one binder.
Status delete_session(Database& db, std::string_view session_id) {
  return db.write([&](Connection& conn) -> Status {
    auto bind = [&](Statement& s) { return bind_id(s, session_id); };
    PALOX_TRY(execute_on(conn, "DELETE FROM vozedudoz_samples WHERE session_id = ?1",
                         "Delete session telemetry failed: ", bind));
    return execute_on(conn, "DELETE FROM sessions WHERE id = ?1", "Delete session failed: ", bind);
  });
}

std::int64_t overview_bucket_width(std::int64_t first, std::int64_t last) {
  // The span taken unsigned, so the widest range of timestamps cannot overflow.
  const std::uint64_t span = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
  // A span of 3600000 gives buckets of 7200. A span of 400 divides to 0 and is raised to 1,
  // because the chart query divides by this width. After the division by 500 even the largest
  // unsigned span fits the signed result.
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(span / 500));
}

// Reads count, bounds, chart and GPS track in turn on one held connection. The first two fall back
// to zeros on failure, while an error in the chart or the track fails the whole call.
Result<SessionTelemetry> read_session_telemetry(Database& db, std::string_view session_id) {
  static constexpr std::string_view kCountSql = "SELECT COUNT(*) FROM vozedudoz_samples WHERE session_id = ?1";
  static constexpr std::string_view kBoundsSql =
      "SELECT COALESCE(MIN(timestamp), 0), COALESCE(MAX(timestamp), 0) FROM vozedudoz_samples WHERE session_id = ?1";
  // Integer division rounds a timestamp down to a multiple of the width: with width 7200,
  // timestamp 15000 falls into bucket 2 * 7200 = 14400. Buckets are aligned to multiples of the
  // width, not to the first sample, so the first bucket_ts can lie before the first timestamp.
  static constexpr std::string_view kChartSql =
      "SELECT (timestamp / ?3) * ?3 AS bucket_ts, AVG(download), AVG(upload), AVG(latency), AVG(drop_rate), "
      "AVG(power), AVG(satellites), MIN(latency), MAX(latency) FROM vozedudoz_samples "
      "WHERE session_id = ?1 AND timestamp >= ?2 AND timestamp <= ?4 GROUP BY bucket_ts ORDER BY bucket_ts ASC";
  static constexpr std::string_view kGpsSql =
      "SELECT timestamp, gps_lat, gps_lon, gps_alt, download, upload, latency, drop_rate FROM vozedudoz_samples "
      "WHERE session_id = ?1 AND gps_lat IS NOT NULL ORDER BY timestamp ASC";

  return db.with_connection([&](Connection& conn) -> Result<SessionTelemetry> {
    SessionTelemetry out;
    // Neither the count nor the bounds fail the overview: a failure reads as no rows.
    out.data_points = integers_or_none(conn, kCountSql, session_id, 1).value_or(std::vector<std::int64_t>{0})[0];
    // If the bounds cannot be read, both become 0 and count as equal, which skips the chart below
    // without an error.
    const auto bounds = integers_or_none(conn, kBoundsSql, session_id, 2).value_or(std::vector<std::int64_t>{0, 0});
    const std::int64_t first = bounds[0];
    const std::int64_t last = bounds[1];

    // A chart needs two different timestamps. With one sample, or with all samples at the same
    // time, it stays empty while data_points still holds the true count.
    if (out.data_points != 0 && first != last) {
      const std::int64_t width = overview_bucket_width(first, last);
      PALOX_TRY_ASSIGN(
          out.chart,
          collect_rows_on<ChartPoint>(
              conn, kChartSql,
              {"Prepare overview query failed: ", "Overview query failed: ", "Overview row collection failed: "},
              [&](Statement& s) {
                // The integers follow the id in placeholder order: ?2 is the first timestamp, ?3
                // the width and ?4 the last timestamp.
                return bind_text_and_integers(s, session_id, {first, width, last});
              },
              read_aggregate_chart_point));
    }

    // The track does not depend on the count or the bounds, so it is read even when they fell back
    // to 0.
    PALOX_TRY_ASSIGN(
        out.gps_track,
        collect_rows_on<GpsTrackPoint>(
            conn, kGpsSql,
            {"Prepare GPS track query failed: ", "GPS track query failed: ", "GPS track row collection failed: "},
            [&](Statement& s) { return bind_id(s, session_id); },
            [](const Statement& stmt) -> Result<GpsTrackPoint> {
              GpsTrackPoint p;
              std::optional<double> lat;
              std::optional<double> lon;
              CellReader cells(stmt);
              cells.integer(p.timestamp)
                  .opt_float(lat)
                  .opt_float(lon)
                  .opt_float(p.alt)
                  .opt_float(p.download)
                  .opt_float(p.upload)
                  .opt_float(p.latency)
                  .opt_float(p.drop_rate);
              // Checked before the coordinates, so that a cell that could not be read is not
              // reported as a missing longitude.
              PALOX_TRY(cells.status());
              // The query only guarantees a latitude. A row without a longitude becomes an error
              // that names its timestamp, where a default of 0 would put a false position on the
              // track.
              if (!lat || !lon)
                return std::unexpected("position without a longitude at " + std::to_string(p.timestamp));
              p.lat = *lat;
              p.lon = *lon;
              return p;
            }));
    return out;
  });
}

// Returns the stored samples one by one, without the bucketing of the overview. `from` and `to`
// are bound as ?2 and ?3 and both ends are included; if `from` is greater than `to`, no row
// matches and the list is empty.
Result<std::vector<ChartPoint>> query_session_range(Database& db, std::string_view session_id, std::int64_t from,
                                                    std::int64_t to) {
  static constexpr std::string_view kSql =
      "SELECT timestamp, download, upload, latency, drop_rate, power, satellites FROM vozedudoz_samples "
      "WHERE session_id = ?1 AND timestamp >= ?2 AND timestamp <= ?3 ORDER BY timestamp ASC";
  return collect_rows<ChartPoint>(db, kSql,
                                  {"Prepare session range query failed: ", "Session range query failed: ",
                                   "Session range row collection failed: "},
                                  session_id, {from, to}, read_raw_chart_point);
}

}  // namespace palox::database
