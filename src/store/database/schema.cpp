/*
 * Brings a SQLite connection to the state the store expects: connection settings, then tables,
 * migrations, a version stamp and a data repair. apply_pragmas has to run before prepare_schema on
 * a new file, because SQLite accepts a change of auto_vacuum only while no table exists.
 * prepare_schema can run on every open: its batch skips what is there, a migration already applied
 * is tolerated, and the repair stops when no row lacks a device. A failed batch, version stamp or
 * repair ends the preparation with an error, while a failed migration is only logged. The repair
 * comes last because it needs the device_id column that a migration may have just added.
 */
#include "store/database/schema.h"

#include <sqlite3.h>

namespace palox::database {

// auto_vacuum and WAL mode are kept in the database file, but synchronous, foreign_keys and
// busy_timeout belong to the connection, so each new connection needs this call. Without
// foreign_keys, the ON DELETE CASCADE on session_markers would have no effect. SQLite ignores a
// change of foreign_keys inside a transaction, so call this outside one.
Status apply_pragmas(Connection& conn) {
  // auto_vacuum goes first: switching to WAL writes the file header, after which a new
  // file could no longer take incremental vacuum without a full VACUUM.
  auto set = conn.exec(
      "PRAGMA auto_vacuum = INCREMENTAL;"
      "PRAGMA journal_mode = WAL;"
      "PRAGMA synchronous = NORMAL;"
      "PRAGMA foreign_keys = ON;"
      "PRAGMA busy_timeout = 5000;");
  if (!set) return std::unexpected("Failed to set pragmas: " + set.error());
  return {};
}

// The string is built on the first call and lives until the program ends, so callers may keep the
// reference. IF NOT EXISTS compares names, not columns: adding a column here reaches new files
// only, and existing ones also need an ALTER in prepare_schema. An index on such a column has to
// wait for that ALTER too, since in this batch it would fail on an older file and stop the whole
// preparation.
const std::string& table_batch_sql() {
  static const std::string sql = R"SQL(
CREATE TABLE IF NOT EXISTS vozedudoz_samples (
  id INTEGER PRIMARY KEY,
  timestamp INTEGER NOT NULL,
  device_id TEXT NOT NULL,
  session_id TEXT,
  download REAL,
  upload REAL,
  latency REAL,
  drop_rate REAL,
  power REAL,
  satellites INTEGER,
  obstruction REAL,
  gps_lat REAL,
  gps_lon REAL,
  gps_alt REAL
);
CREATE INDEX IF NOT EXISTS idx_vozedudoz_device_time ON vozedudoz_samples(device_id, timestamp);
CREATE INDEX IF NOT EXISTS idx_vozedudoz_time ON vozedudoz_samples(timestamp);
CREATE INDEX IF NOT EXISTS idx_vozedudoz_session_time ON vozedudoz_samples(session_id, timestamp);
CREATE INDEX IF NOT EXISTS idx_vozedudoz_session_gps ON vozedudoz_samples(session_id, timestamp) WHERE gps_lat IS NOT NULL;

CREATE TABLE IF NOT EXISTS sessions (
  id TEXT PRIMARY KEY,
  device_id TEXT NOT NULL,
  name TEXT,
  start_time INTEGER NOT NULL,
  end_time INTEGER,
  status TEXT NOT NULL DEFAULT 'recording',
  type TEXT NOT NULL DEFAULT 'manual',
  polling_interval_ms INTEGER DEFAULT 1000,
  terminal_hardware TEXT,
  settings_json TEXT,
  summary_json TEXT,
  snapshot_json TEXT
);

CREATE TABLE IF NOT EXISTS session_markers (
  id INTEGER PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  timestamp INTEGER NOT NULL,
  type TEXT NOT NULL,
  label TEXT,
  color_name TEXT,
  icon TEXT,
  gps_lat REAL,
  gps_lon REAL
);
CREATE INDEX IF NOT EXISTS idx_markers_session ON session_markers(session_id, timestamp);

CREATE TABLE IF NOT EXISTS outages (
  id INTEGER PRIMARY KEY,
  device_id TEXT NOT NULL,
  start_time INTEGER NOT NULL,
  end_time INTEGER,
  type TEXT,
  cause TEXT
);
CREATE INDEX IF NOT EXISTS idx_outages_device ON outages(device_id, start_time);

CREATE TABLE IF NOT EXISTS ping_samples (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  device_id TEXT NOT NULL,
  session_id TEXT,
  timestamp INTEGER NOT NULL,
  address TEXT NOT NULL,
  target_key TEXT NOT NULL,
  service TEXT,
  location TEXT,
  latency_ms REAL,
  success INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_ping_time ON ping_samples(device_id, timestamp);

CREATE TABLE IF NOT EXISTS router_snapshots (
  id INTEGER PRIMARY KEY,
  session_id TEXT,
  device_id TEXT NOT NULL,
  timestamp INTEGER NOT NULL,
  router_json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_router_snapshots_session ON router_snapshots(session_id, timestamp);
CREATE INDEX IF NOT EXISTS idx_router_snapshots_device_time ON router_snapshots(device_id, timestamp);

CREATE TABLE IF NOT EXISTS router_metrics (
  id INTEGER PRIMARY KEY,
  device_id TEXT NOT NULL,
  timestamp INTEGER NOT NULL,
  dish_latency REAL,
  pop_latency REAL,
  pop_ipv6_latency REAL,
  internet_latency REAL,
  dish_drop REAL,
  pop_drop REAL,
  pop_ipv6_drop REAL,
  internet_drop REAL
);
CREATE INDEX IF NOT EXISTS idx_router_metrics_device_time ON router_metrics(device_id, timestamp);

CREATE TABLE IF NOT EXISTS weather_snapshots (
  id INTEGER PRIMARY KEY,
  session_id TEXT,
  device_id TEXT,
  timestamp INTEGER NOT NULL,
  weather_json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_weather_snapshots_session ON weather_snapshots(session_id, timestamp);

CREATE TABLE IF NOT EXISTS vozedudoz_5min (
  id INTEGER PRIMARY KEY,
  device_id TEXT NOT NULL,
  bucket_ts INTEGER NOT NULL,
  sample_count INTEGER NOT NULL,
  avg_download REAL,
  max_download REAL,
  avg_upload REAL,
  max_upload REAL,
  avg_latency REAL,
  min_latency REAL,
  max_latency REAL,
  avg_drop_rate REAL,
  max_drop_rate REAL,
  avg_power REAL,
  avg_satellites REAL,
  avg_obstruction REAL,
  max_obstruction REAL,
  UNIQUE(device_id, bucket_ts)
);
CREATE INDEX IF NOT EXISTS idx_vozedudoz_5min_device_time ON vozedudoz_5min(device_id, bucket_ts);

CREATE TABLE IF NOT EXISTS vozedudoz_hourly (
  id INTEGER PRIMARY KEY,
  device_id TEXT NOT NULL,
  bucket_ts INTEGER NOT NULL,
  sample_count INTEGER NOT NULL,
  avg_download REAL,
  max_download REAL,
  avg_upload REAL,
  max_upload REAL,
  avg_latency REAL,
  min_latency REAL,
  max_latency REAL,
  p95_latency REAL,
  avg_drop_rate REAL,
  max_drop_rate REAL,
  avg_power REAL,
  avg_satellites REAL,
  avg_obstruction REAL,
  max_obstruction REAL,
  outage_count INTEGER DEFAULT 0,
  UNIQUE(device_id, bucket_ts)
);
CREATE INDEX IF NOT EXISTS idx_vozedudoz_hourly_device_time ON vozedudoz_hourly(device_id, bucket_ts);

CREATE TABLE IF NOT EXISTS ping_hourly (
  id INTEGER PRIMARY KEY,
  device_id TEXT NOT NULL,
  bucket_ts INTEGER NOT NULL,
  target_key TEXT NOT NULL,
  service TEXT,
  location TEXT,
  avg_latency_ms REAL,
  min_latency_ms REAL,
  max_latency_ms REAL,
  success_rate REAL,
  sample_count INTEGER NOT NULL,
  UNIQUE(device_id, bucket_ts, target_key)
);
CREATE INDEX IF NOT EXISTS idx_ping_hourly_device_time ON ping_hourly(device_id, bucket_ts);

CREATE TABLE IF NOT EXISTS firmware_events (
  id INTEGER PRIMARY KEY,
  device_id TEXT NOT NULL,
  timestamp INTEGER NOT NULL,
  firmware TEXT NOT NULL,
  previous TEXT
);
CREATE INDEX IF NOT EXISTS idx_firmware_events_device ON firmware_events(device_id, timestamp);

CREATE TABLE IF NOT EXISTS connection_events (
  id INTEGER PRIMARY KEY,
  device_id TEXT NOT NULL,
  timestamp INTEGER NOT NULL,
  event_type TEXT NOT NULL,
  source TEXT NOT NULL DEFAULT 'collector',
  cause TEXT
);
CREATE INDEX IF NOT EXISTS idx_connection_events_device ON connection_events(device_id, timestamp);

CREATE TABLE IF NOT EXISTS speed_test_results (
  id INTEGER PRIMARY KEY,
  device_id TEXT NOT NULL,
  session_id TEXT,
  timestamp INTEGER NOT NULL,
  router_test_id INTEGER,
  download_avg REAL,
  download_peak REAL,
  upload_avg REAL,
  upload_peak REAL,
  latency REAL,
  down_samples INTEGER,
  up_samples INTEGER,
  duration_ms INTEGER,
  source TEXT NOT NULL DEFAULT 'manual'
);
CREATE INDEX IF NOT EXISTS idx_speed_test_device ON speed_test_results(device_id, timestamp);

CREATE TABLE IF NOT EXISTS obstruction_snapshots (
  id INTEGER PRIMARY KEY,
  device_id TEXT NOT NULL,
  timestamp INTEGER NOT NULL,
  fraction_obstructed REAL,
  num_rows INTEGER,
  num_cols INTEGER,
  snr_data BLOB,
  min_elevation_deg REAL,
  max_theta_deg REAL
);
CREATE INDEX IF NOT EXISTS idx_obstruction_snapshots_device ON obstruction_snapshots(device_id, timestamp);

CREATE TABLE IF NOT EXISTS diagnostic_results (
  id INTEGER PRIMARY KEY,
  device_id TEXT NOT NULL,
  session_id TEXT,
  timestamp INTEGER NOT NULL,
  tool TEXT NOT NULL,
  target TEXT,
  params_json TEXT,
  result_json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_diagnostic_device ON diagnostic_results(device_id, timestamp);
CREATE INDEX IF NOT EXISTS idx_diagnostic_session ON diagnostic_results(session_id, timestamp);

CREATE TABLE IF NOT EXISTS app_meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)SQL";
  return sql;
}

namespace {

// Runs a counting query; the first column of the first row.
Result<std::int64_t> count(Connection& conn, const char* sql) {
  // Errors from preparing and stepping go back unchanged; the caller adds the context.
  PALOX_TRY_ASSIGN(auto stmt, conn.prepare(sql));
  PALOX_TRY_ASSIGN(auto row, stmt.step());
  // A plain COUNT yields one row even for an empty table, so this covers other kinds of query.
  if (!row) return std::unexpected(std::string("Query returned no rows"));
  return stmt.integer(0);
}

// An update pass; the number of rows it changed.
Result<std::int64_t> update_pass(Connection& conn, const char* sql) {
  PALOX_TRY(conn.exec(sql));
  // SQLite reports the changes of the latest completed INSERT, UPDATE or DELETE on this
  // connection, so the read must directly follow the exec. It counts rows matched by the WHERE
  // clause, even where the new value equals the old one.
  return sqlite3_changes64(conn.raw());
}

// NULL and the empty string both count as missing. The parentheses matter because passes 1 and 2
// append AND EXISTS: AND binds tighter than OR, so without them NULL rows would be updated whether
// or not a match exists.
constexpr const char* kMissingDevice = "(device_id IS NULL OR device_id = '')";

// Works from the best evidence to the weakest: raw samples, hourly rows, a sole known device, then
// a fixed marker. Every pass repeats the missing-device condition, so it leaves alone what an
// earlier pass filled in, and a run that stopped on an error can be repeated. Changing the order
// would let a weaker guess take rows that a better one could settle.
Status repair_weather_devices(Connection& conn, const LogSink& log) {
  const std::string where = std::string(" WHERE ") + kMissingDevice;
  auto missing = count(conn, ("SELECT COUNT(*) FROM weather_snapshots" + where).c_str());
  if (!missing) return std::unexpected("Weather backfill count failed: " + missing.error());
  // This is the usual exit once the repair has completed, and it saves the later opens from
  // running the updates.
  if (*missing == 0) {
    log("[Database] Weather backfill: skipped (no NULL rows)");
    return {};
  }
  log("[Database] Weather backfill: " + std::to_string(*missing) + " rows to process");

  // Takes the device of the latest sample at or before the snapshot. With samples at 900 from A
  // and 1100 from B, a snapshot at 1000 gets A. EXISTS leaves out snapshots older than every
  // sample; the subquery would give them NULL again and the logged count would include them.
  const std::string pass1 =
      "UPDATE weather_snapshots SET device_id = (SELECT v.device_id FROM vozedudoz_samples v "
      "WHERE v.timestamp <= weather_snapshots.timestamp ORDER BY v.timestamp DESC LIMIT 1)" + where +
      " AND EXISTS (SELECT 1 FROM vozedudoz_samples v WHERE v.timestamp <= weather_snapshots.timestamp)";
  auto n1 = update_pass(conn, pass1.c_str());
  if (!n1) return std::unexpected("Weather backfill pass 1 failed: " + n1.error());
  log("[Database] Weather backfill: " + std::to_string(*n1) + " rows updated via vozedudoz_samples");

  // The same lookup against hourly rows, for snapshots that pass 1 left open, such as those older
  // than the first raw sample still stored.
  const std::string pass2 =
      "UPDATE weather_snapshots SET device_id = (SELECT h.device_id FROM vozedudoz_hourly h "
      "WHERE h.bucket_ts <= weather_snapshots.timestamp ORDER BY h.bucket_ts DESC LIMIT 1)" + where +
      " AND EXISTS (SELECT 1 FROM vozedudoz_hourly h WHERE h.bucket_ts <= weather_snapshots.timestamp)";
  auto n2 = update_pass(conn, pass2.c_str());
  if (!n2) return std::unexpected("Weather backfill pass 2 failed: " + n2.error());
  log("[Database] Weather backfill: " + std::to_string(*n2) + " rows updated via vozedudoz_hourly");

  // What remains may predate all the history, so time no longer helps. A sole device in the hourly
  // table is still an unambiguous answer; with none or several the pass is skipped. A failed count
  // also just skips it, leaving the rows to pass 4.
  auto devices = count(conn, "SELECT COUNT(DISTINCT device_id) FROM vozedudoz_hourly");
  if (devices && *devices == 1) {
    const std::string pass3 =
        "UPDATE weather_snapshots SET device_id = (SELECT DISTINCT device_id FROM vozedudoz_hourly LIMIT 1)" + where;
    auto n3 = update_pass(conn, pass3.c_str());
    if (!n3) return std::unexpected("Weather backfill pass 3 failed: " + n3.error());
    if (*n3 > 0) log("[Database] Weather backfill: " + std::to_string(*n3) + " rows updated via single-device fallback");
  }

  // The marker is neither NULL nor empty, so these rows leave the missing set and later runs do
  // not try them again, even if matching history is added afterwards.
  const std::string pass4 = "UPDATE weather_snapshots SET device_id = 'unknown'" + where;
  auto n4 = update_pass(conn, pass4.c_str());
  if (!n4) return std::unexpected("Weather backfill pass 4 failed: " + n4.error());
  if (*n4 > 0) log("[Database] Weather backfill: " + std::to_string(*n4) + " rows could not be matched (set to 'unknown')");
  log("[Database] Weather backfill: complete");
  return {};
}

}  // namespace

Status prepare_schema(Connection& conn, const LogSink& log) {
  // The batch goes first so that the ALTER statements below find their tables, even in an empty
  // file.
  if (auto created = conn.exec(table_batch_sql()); !created) {
    return std::unexpected("Schema creation failed: " + created.error());
  }
  // A column that is already there is the expected failure of a migration; any other is logged.
  auto migrate = [&](const char* sql) {
    // On a new file the batch has already created both added columns, so each ALTER fails with
    // "duplicate column name" and stays out of the log. The test relies on SQLite's message text
    // being part of the error.
    auto done = conn.exec(sql);
    if (!done && done.error().find("duplicate column name") == std::string::npos)
      log(std::string("[Database] Migration failed (") + sql + "): " + done.error());
  };
  migrate("ALTER TABLE weather_snapshots ADD COLUMN device_id TEXT");
  // Must follow the ALTER above: on an older table the index would otherwise name a column that
  // does not exist yet.
  migrate("CREATE INDEX IF NOT EXISTS idx_weather_device_time ON weather_snapshots(device_id, timestamp)");
  migrate("ALTER TABLE sessions ADD COLUMN snapshot_json TEXT");
  if (auto set = conn.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion)); !set) {
    return std::unexpected("Failed to set user_version: " + set.error());
  }
  return repair_weather_devices(conn, log);
}

}  // namespace palox::database
