#pragma once
// Session rows, their markers and snapshot, and the read side of saved sessions.
// Every value is a bound parameter; the only SQL text assembled is the fixed update fragments.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/database/database.h"
#include "store/database/records.h"

namespace palox::database {

// One `sessions` row without its snapshot.
struct SessionRow {
  std::string id;
  std::string device_id;
  std::optional<std::string> name;
  std::int64_t start_time = 0;
  std::optional<std::int64_t> end_time;
  std::string status;
  std::string type;
  std::optional<std::int64_t> polling_interval_ms;
  std::optional<std::string> terminal_hardware;
  std::optional<std::string> settings_json;
  std::optional<std::string> summary_json;
};

// The fields to change; an absent field keeps its column (none can be set to NULL).
struct SessionUpdate {
  std::optional<std::string> status;
  std::optional<std::int64_t> end_time;
  std::optional<std::string> name;
  std::optional<std::string> summary_json;
  std::optional<std::string> device_id;
  std::optional<std::string> terminal_hardware;
  std::optional<std::string> settings_json;
  std::optional<std::int64_t> polling_interval_ms;
  std::optional<std::string> type;
  std::optional<std::int64_t> start_time;
};

// The update statement of the present fields and their values in placement order;
// no text when no field is present.
struct SessionUpdateStatement {
  std::string sql;
  std::vector<std::variant<std::string, std::int64_t>> values;  // the id comes last
};
std::optional<SessionUpdateStatement> session_update_statement(std::string_view id, const SessionUpdate& update);

Result<std::optional<SessionRow>> get_session(Database& db, std::string_view id);
// Names every column, so the table defaults never apply (no polling interval stays NULL).
Status insert_session(Database& db, const SessionRow& row);
// An id without a row changes nothing and is no error.
Status update_session_fields(Database& db, std::string_view id, const SessionUpdate& update);

// A marker to add; its id is the database's row id.
struct NewSessionMarker {
  std::string session_id;
  std::int64_t timestamp = 0;
  std::string type;
  std::optional<std::string> label;
  std::optional<std::string> color_name;
  std::optional<std::string> icon;
  std::optional<double> gps_lat;
  std::optional<double> gps_lon;
};
Result<std::int64_t> insert_session_marker(Database& db, const NewSessionMarker& marker);
// Oldest first.
Result<std::vector<SessionMarkerRow>> query_session_markers(Database& db, std::string_view session_id);

// Stored and answered as opaque text; an id without a row stores nothing.
Status save_session_snapshot(Database& db, std::string_view session_id, std::string_view snapshot_json);
Result<std::optional<std::string>> get_session_snapshot(Database& db, std::string_view session_id);

// A saved session with its telemetry counts.
struct SessionListEntry {
  SessionRow row;
  std::int64_t data_points = 0;
  std::int64_t gps_points = 0;
};
// Every session but the settings pseudo-rows, newest start first.
Result<std::vector<SessionListEntry>> list_sessions(Database& db);
// Sessions still in "recording", newest start first.
Result<std::vector<SessionRow>> list_incomplete_sessions(Database& db);

// Deletes the session's telemetry, then the row (its markers go with it). Other tables keep
// their rows that carry the id.
Status delete_session(Database& db, std::string_view session_id);

struct GpsTrackPoint {
  std::int64_t timestamp = 0;
  double lat = 0;
  double lon = 0;
  std::optional<double> alt;
  std::optional<double> download;
  std::optional<double> upload;
  std::optional<double> latency;
  std::optional<double> drop_rate;
};

// The telemetry part of a session overview, read under one hold of the lock.
struct SessionTelemetry {
  std::int64_t data_points = 0;
  std::vector<ChartPoint> chart;  // at most about 500 buckets
  std::vector<GpsTrackPoint> gps_track;
};
// Width of the chart buckets over the span from `first` to `last`.
std::int64_t overview_bucket_width(std::int64_t first, std::int64_t last);
Result<SessionTelemetry> read_session_telemetry(Database& db, std::string_view session_id);

// Raw chart points of the session between both ends, oldest first.
Result<std::vector<ChartPoint>> query_session_range(Database& db, std::string_view session_id, std::int64_t from,
                                                    std::int64_t to);

}  // namespace palox::database
