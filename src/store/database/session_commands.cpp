/*
 * Registers the session commands and turns each call into store calls and a JSON reply. A command
 * body reads its arguments, calls a query or update on the database it is handed, and returns JSON
 * text, a plain value, or null for a write with nothing to report. Commands registered through
 * set_session_body have their sessionId checked before the body runs; the others go straight to
 * set_store_body. Store errors pass through as the command's error. The date code at the end turns
 * epoch milliseconds into UTC text for the list of incomplete sessions.
 */
#include "store/database/session_commands.h"

#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "store/database/row_json.h"
#include "store/database/sessions.h"
#include "store/database/store_command.h"
#include "utils/file_name.h"

namespace palox::database {
namespace {

using commands::CommandArgs;
using commands::CommandResult;
using commands::Json;

constexpr std::string_view kUntitled = "Untitled Session";

// Only an absent name gets the fallback; a stored empty name is returned as it is. The view points
// into the caller's string, so the row must outlive it.
std::string_view display_name(const std::optional<std::string>& name) {
  return name ? std::string_view(*name) : kUntitled;
}

// Start 1000 and end 4500 give 3500. A session without an end gives 0, and so does a difference
// that does not fit in 64 bits, which plain subtraction would leave undefined.
std::int64_t duration_ms(const SessionRow& r) {
  if (!r.end_time) return 0;
  std::int64_t span = 0;
  if (__builtin_sub_overflow(*r.end_time, r.start_time, &span)) return 0;
  return span;
}

void write_session_list_json(std::string& out, std::span<const SessionListEntry> entries) {
  write_list(out, entries, [](JsonObjectWriter& w, const SessionListEntry& e) {
    const SessionRow& r = e.row;
    w.text("id", r.id);
    w.text("deviceId", r.device_id);
    w.text("name", display_name(r.name));
    w.integer("startTime", r.start_time);
    w.opt_integer("endTime", r.end_time);
    w.text("status", r.status);
    w.text("type", r.type);
    w.opt_text("terminalHardware", r.terminal_hardware);
    w.opt_text("summaryJson", r.summary_json);
    w.integer("dataPoints", e.data_points);
    w.integer("gpsPoints", e.gps_points);
    w.integer("durationMs", duration_ms(r));
  });
}

// Keys in ascending byte order, as the recovery dialog has always received them.
void write_incomplete_sessions_json(std::string& out, std::span<const SessionRow> rows) {
  write_list(out, rows, [](JsonObjectWriter& w, const SessionRow& r) {
    // Text here, whereas the session list sends the same start time as an integer.
    w.text("created", utc_millis_text(r.start_time));
    w.text("id", r.id);
    w.text("name", display_name(r.name));
    w.text("status", r.status);
    w.opt_text("terminalHardware", r.terminal_hardware);
    // The row holds an empty string for an unknown device; it is turned into an absent value
    // before writing.
    w.opt_text("terminalId", r.device_id.empty() ? std::nullopt : std::optional<std::string>(r.device_id));
  });
}

void write_gps_track_json(std::string& out, std::span<const GpsTrackPoint> points) {
  write_list(out, points, [](JsonObjectWriter& w, const GpsTrackPoint& p) {
    w.integer("timestamp", p.timestamp);
    w.number("lat", p.lat);
    w.number("lon", p.lon);
    w.opt_number("alt", p.alt);
    w.opt_number("download", p.download);
    w.opt_number("upload", p.upload);
    w.opt_number("latency", p.latency);
    w.opt_number("dropRate", p.drop_rate);
  });
}

// The stored summary when it parses (objects with sorted keys), else the row count alone.
std::string summary_json_text(const std::optional<std::string>& stored, std::int64_t data_points) {
  if (stored) {
    // With exceptions off, malformed text gives a discarded value instead of a throw, so one bad
    // summary cannot fail the whole overview.
    const auto parsed = nlohmann::json::parse(*stored, nullptr, false);  // sorted keys, whatever was stored
    // Any valid JSON passes, not just objects. The replace handler keeps dump from throwing on
    // invalid UTF-8.
    if (!parsed.is_discarded()) return parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  // For 42 rows this gives {"dataPoints":42}.
  return R"({"dataPoints":)" + std::to_string(data_points) + "}";
}

std::string session_overview_json(const SessionRow& row, const std::vector<SessionMarkerRow>& markers,
                                  const SessionTelemetry& t) {
  std::string out;
  {
    // The inner block ends the writer's life before out is returned. The member callbacks append
    // to the same string, so large arrays are not built separately and copied in.
    JsonObjectWriter w(out);
    w.member("chartData", [&](std::string& o) { write_chart_points_json(o, t.chart); });
    w.member("gpsTrack", [&](std::string& o) { write_gps_track_json(o, t.gps_track); });
    // Added as raw text without quoting, so it has to be valid JSON; summary_json_text ensures
    // that for any stored value.
    w.member("summary", [&](std::string& o) { o += summary_json_text(row.summary_json, t.data_points); });
    w.member("markers", [&](std::string& o) { write_marker_rows_json(o, markers); });
    w.text("name", display_name(row.name));
    w.integer("startTime", row.start_time);
    w.opt_integer("endTime", row.end_time);
    w.integer("dataPoints", t.data_points);
    w.text("status", row.status);
    w.opt_text("terminalHardware", row.terminal_hardware);
    w.text("deviceId", row.device_id);
  }
  return out;
}

// The row is read first so that an unknown id gives a clear error instead of an overview with
// empty lists.
CommandResult session_overview(Database& db, const std::string& id) {
  PALOX_TRY_ASSIGN(auto row, get_session(db, id));
  if (!row) return std::unexpected("Session '" + id + "' not found");
  PALOX_TRY_ASSIGN(auto markers, query_session_markers(db, id));
  PALOX_TRY_ASSIGN(auto telemetry, read_session_telemetry(db, id));
  return Json(session_overview_json(*row, markers, telemetry));
}

// For writes that have no value to return: success becomes JSON null, and an error passes through.
CommandResult null_or_error(const Status& done) {
  PALOX_TRY(done);
  return nullptr;
}

// A body whose `sessionId` must be a plain id before any row is read.
using SessionBody = std::function<CommandResult(Database&, const std::string& id, const CommandArgs&)>;

void set_session_body(commands::CommandRegistry& registry, std::string_view name, const std::filesystem::path& app_data,
                      SessionBody body) {
  // The registered function outlives this call, so it owns the body by move.
  set_store_body(registry, name, app_data, [body = std::move(body)](Database& db, const CommandArgs& a) -> CommandResult {
    const std::string id = a.text("sessionId");
    // A rejected id returns here, before the body can use it in a query.
    PALOX_TRY(utils::check_safe_id(id, kSessionIdLabel));
    return body(db, id, a);
  });
}

void register_session_reads(commands::CommandRegistry& registry, const commands::Services& services) {
  const std::filesystem::path& app_data = services.paths.app_data;
  set_session_body(registry, "get_session_overview", app_data,
                   [](Database& db, const std::string& id, const CommandArgs&) { return session_overview(db, id); });
  set_session_body(registry, "get_session_range", app_data, [](Database& db, const std::string& id, const CommandArgs& a) {
    return json_text(query_session_range(db, id, a.integer("fromTs"), a.integer("toTs")), write_chart_points_json);
  });
  set_store_body(registry, "list_sessions_cmd", app_data, [](Database& db, const CommandArgs&) {
    return json_text(list_sessions(db), write_session_list_json);
  });
  // The recording callback is copied into the command and asked at each delete, so the answer is
  // current rather than the one at registration. If no callback was supplied, the check is
  // skipped.
  set_session_body(registry, "delete_session_cmd", app_data,
                   [recording = services.recording_session](Database& db, const std::string& id,
                                                            const CommandArgs&) -> CommandResult {
                     // The collector would go on writing rows under an id that no longer exists.
                     if (recording && recording() == id)
                       return std::unexpected("Session '" + id + "' is being recorded; stop the recording before deleting it");
                     return null_or_error(delete_session(db, id));
                   });
  set_store_body(registry, "get_incomplete_sessions_cmd", app_data, [](Database& db, const CommandArgs&) {
    return json_text(list_incomplete_sessions(db), write_incomplete_sessions_json);
  });
}

void register_bookmarks_and_markers(commands::CommandRegistry& registry, const std::filesystem::path& app_data) {
  set_store_body(registry, "create_session_bookmark", app_data, [](Database& db, const CommandArgs& a) {
    SessionRow row;
    row.id = a.text("id");
    row.device_id = a.text("deviceId");
    row.name = a.opt_text("name");
    row.start_time = a.integer("startTime");
    // The caller cannot choose the first status: a new session starts as recording, and its end
    // time, status and summary are set later through update_session_bookmark.
    row.status = "recording";
    // The same default as the column's own, repeated because the row carries an explicit type.
    row.type = a.opt_text("sessionType").value_or("manual");
    row.polling_interval_ms = a.opt_integer("pollingIntervalMs");
    row.terminal_hardware = a.opt_text("terminalHardware");
    row.settings_json = a.opt_text("settingsJson");
    return null_or_error(insert_session(db, row));
  });
  set_store_body(registry, "update_session_bookmark", app_data, [](Database& db, const CommandArgs& a) {
    // Arguments left out of the call stay empty optionals, which keeps "not given" distinct from a
    // given value.
    SessionUpdate update;
    update.status = a.opt_text("status");
    update.end_time = a.opt_integer("endTime");
    update.name = a.opt_text("name");
    update.summary_json = a.opt_text("summaryJson");
    return null_or_error(update_session_fields(db, a.text("id"), update));
  });
  set_store_body(registry, "insert_session_marker", app_data, [](Database& db, const CommandArgs& a) -> CommandResult {
    NewSessionMarker m;
    m.session_id = a.text("sessionId");
    m.timestamp = a.integer("timestamp");
    m.type = a.text("markerType");
    m.label = a.opt_text("label");
    m.color_name = a.opt_text("colorName");
    m.icon = a.opt_text("icon");
    m.gps_lat = a.opt_number("gpsLat");
    m.gps_lon = a.opt_number("gpsLon");
    PALOX_TRY_ASSIGN(auto id, insert_session_marker(db, m));
    return Json(id);
  });
  set_store_body(registry, "get_session_markers_cmd", app_data, [](Database& db, const CommandArgs& a) {
    return json_text(query_session_markers(db, a.text("sessionId")), write_marker_rows_json);
  });
  set_session_body(registry, "save_session_snapshot", app_data,
                   [](Database& db, const std::string& id, const CommandArgs& a) {
                     return null_or_error(save_session_snapshot(db, id, a.text("snapshotJson")));
                   });
  set_session_body(registry, "get_session_snapshot", app_data,
                   [](Database& db, const std::string& id, const CommandArgs&) -> CommandResult {
                     PALOX_TRY_ASSIGN(auto text, get_session_snapshot(db, id));
                     // No stored snapshot is a normal answer, null, and not an error. A stored one
                     // is handed back as its text, without being parsed here.
                     if (!text) return nullptr;
                     return Json(*text);
                   });
}

// Days since 1970-01-01 to a proleptic Gregorian date.
struct CivilDate {
  // Signed, because dates before year 0 are possible; year 0 exists in this calendar. Month and
  // day count from 1.
  std::int64_t year;
  unsigned month;
  unsigned day;
};
// Counts in years that start on 1 March, which puts the leap day at the end, and in eras of 400
// years, which are 146097 days each. Day 0 becomes 719468: era 4, day 135080 of the era, year 369,
// day 306 of that year, month index 10, hence 1 January 1970.
CivilDate civil_from_days(std::int64_t z) {
  // Moves the origin from 1970-01-01 to 0000-03-01.
  z += 719468;
  // Rounds down for negative values too: -1 gives era -1, where plain division would give 0. That
  // keeps doe within 0 to 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<std::uint64_t>(z - era * 146097);
  // Removes the leap days before dividing by 365. Day 1460 is the leap day closing year 3: 1460 -
  // 1 = 1459, and 1459 / 365 = 3; without the correction it would land in year 4.
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // March is 0 and February is 11. Five months from March span 153 days, and the formula spreads
  // the 30 and 31 day months over them.
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next calendar year.
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace

std::string utc_millis_text(std::int64_t epoch_ms) {
  constexpr std::int64_t kMsPerDay = 86'400'000;
  std::int64_t days = epoch_ms / kMsPerDay;
  std::int64_t rest = epoch_ms % kMsPerDay;
  // Division truncates toward zero, so times before 1970 need a step down. For -1, rest becomes
  // 86399999 and days -1, giving 1969-12-31T23:59:59.999Z.
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  const CivilDate date = civil_from_days(days);
  constexpr std::int64_t kLastYear = 262'142;  // the widest calendar range a date type commonly holds
  // Years outside -262143 to 262142 give an empty string, so callers must expect one. The limit
  // also keeps the year within its 16-byte buffer.
  if (date.year < -kLastYear - 1 || date.year > kLastYear) return "";
  const auto ms = static_cast<int>(rest % 1000);
  const auto secs = static_cast<int>(rest / 1000);
  char year[16];
  if (date.year >= 0 && date.year <= 9999) {
    std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(date.year));
  } else {
    // Years beyond four digits or below zero carry a sign, which counts toward the width of five:
    // 10000 becomes +10000 and -1 becomes -0001.
    std::snprintf(year, sizeof year, "%+05lld", static_cast<long long>(date.year));
  }
  char text[64];
  std::snprintf(text, sizeof text, "%s-%02u-%02uT%02d:%02d:%02d.%03dZ", year, date.month, date.day, secs / 3600,
                secs / 60 % 60, secs % 60, ms);
  return text;
}

void register_session_commands(commands::CommandRegistry& registry, const commands::Services& services) {
  register_session_reads(registry, services);
  register_bookmarks_and_markers(registry, services.paths.app_data);
}

}  // namespace palox::database
