/*
 * Stores the collector's rows in SQLite, rolls samples up into five-minute and hourly buckets, and
 * answers a few lookups. The store's methods fetch the database through db() and report its
 * absence, then use a batch writer or run cached statements inside write or with_connection.
 * Roll-up SQL is split into INSERT and SELECT halves, so a window can be aggregated in one
 * statement, or read on one connection and inserted later in a separate write. Hourly rows must
 * exist before fill_hourly_p95 can complete them.
 */
#include "collector/database_store.h"

#include <sqlite3.h>

#include <filesystem>

#include "store/database/database.h"
#include "store/database/telemetry_queries.h"
#include "store/database/writers.h"

namespace palox::collector {

namespace {

constexpr const char* kNotReady = "Database not initialised";

// Drops the value of a successful result and carries an error over unchanged, for callers that
// need to know just whether the write worked.
template <class T>
Status as_status(const database::Result<T>& r) {
  return r ? Status{} : Status(std::unexpected(r.error()));
}

// Runs one statement over a device and a window [?2, ?3); answers the rows it changed.
Result<std::int64_t> run_window_statement(database::Database& db, const char* sql, std::string_view device_id,
                                          std::int64_t from, std::int64_t to) {
  return db.write([&](database::Connection& conn) -> Result<std::int64_t> {
    PALOX_TRY_ASSIGN(auto stmt, conn.cached(sql));
    PALOX_TRY(stmt->bind_text(1, device_id));
    PALOX_TRY(stmt->bind_integer(2, from));
    PALOX_TRY(stmt->bind_integer(3, to));
    PALOX_TRY(stmt->execute());
    // SQLite keeps this count for the most recent INSERT, UPDATE or DELETE on the connection, so
    // it is read before anything else runs there. Rows skipped by OR IGNORE are not in it.
    return static_cast<std::int64_t>(sqlite3_changes(conn.raw()));
  });
}

// The roll-up statements in two halves: the backfill reads the SELECT apart from the insert.
#define PALOX_FIVE_MINUTE_INSERT \
  "INSERT OR IGNORE INTO vozedudoz_5min (device_id, bucket_ts, sample_count, avg_download, max_download, avg_upload,\n" \
  "  max_upload, avg_latency, min_latency, max_latency, avg_drop_rate, max_drop_rate, avg_power, avg_satellites,\n" \
  "  avg_obstruction, max_obstruction)\n"
// Integer division rounds a time down to the start of its bucket: 1000000 / 300000 is 3, which
// gives 900000. The column order must match the INSERT half. COUNT(*) counts rows with missing
// readings too, while AVG, MIN and MAX pass over NULL. A window should begin and end on bucket
// bounds, since a bucket cut by the window is computed from part of its samples.
#define PALOX_FIVE_MINUTE_SELECT \
  "SELECT device_id, (timestamp / 300000) * 300000, COUNT(*), AVG(download), MAX(download), AVG(upload), MAX(upload),\n" \
  "  AVG(latency), MIN(latency), MAX(latency), AVG(drop_rate), MAX(drop_rate), AVG(power), AVG(satellites),\n" \
  "  AVG(obstruction), MAX(obstruction)\n" \
  "FROM vozedudoz_samples WHERE device_id = ?1 AND timestamp >= ?2 AND timestamp < ?3\n" \
  "GROUP BY device_id, timestamp / 300000"
#define PALOX_HOURLY_INSERT \
  "INSERT OR IGNORE INTO vozedudoz_hourly (device_id, bucket_ts, sample_count, avg_download, max_download, avg_upload,\n" \
  "  max_upload, avg_latency, min_latency, max_latency, avg_drop_rate, max_drop_rate, avg_power, avg_satellites,\n" \
  "  avg_obstruction, max_obstruction, outage_count)\n"
// Works like the five-minute half with buckets of 3600000 ms: 7500000 falls into the bucket at
// 7200000. The extra last column counts samples with a drop rate of 50 or more; a NULL drop rate
// fails the comparison and counts as 0.
#define PALOX_HOURLY_SELECT \
  "SELECT device_id, (timestamp / 3600000) * 3600000, COUNT(*), AVG(download), MAX(download), AVG(upload), MAX(upload),\n" \
  "  AVG(latency), MIN(latency), MAX(latency), AVG(drop_rate), MAX(drop_rate), AVG(power), AVG(satellites),\n" \
  "  AVG(obstruction), MAX(obstruction), SUM(CASE WHEN drop_rate >= 50.0 THEN 1 ELSE 0 END)\n" \
  "FROM vozedudoz_samples WHERE device_id = ?1 AND timestamp >= ?2 AND timestamp < ?3\n" \
  "GROUP BY device_id, timestamp / 3600000"

// The halves join as adjacent string literals. OR IGNORE skips a row that would break a uniqueness
// constraint, so a bucket already stored under such a key is kept and not recomputed.
constexpr const char* kFiveMinuteSql = PALOX_FIVE_MINUTE_INSERT PALOX_FIVE_MINUTE_SELECT;
constexpr const char* kHourlySql = PALOX_HOURLY_INSERT PALOX_HOURLY_SELECT;
// Takes finished buckets instead of computing them. The 16 placeholders follow the column order of
// the SELECT half, so column 0 of a row that was read goes to ?1; the hourly form has a 17th for
// the outage count.
constexpr const char* kFiveMinuteRowsSql = PALOX_FIVE_MINUTE_INSERT "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";
constexpr const char* kHourlyRowsSql = PALOX_HOURLY_INSERT "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)";

// Copies the buckets of a window into memory with SQLite's own value types, so that a later insert
// stores what the direct INSERT ... SELECT would have stored. A window without samples gives no
// rows, because the query groups.
Result<RollupRows> read_rollup(database::Connection& conn, const char* sql, std::string_view device_id,
                               std::int64_t from, std::int64_t to) {
  PALOX_TRY_ASSIGN(auto stmt, conn.cached(sql));
  PALOX_TRY(stmt->bind_text(1, device_id));
  PALOX_TRY(stmt->bind_integer(2, from));
  PALOX_TRY(stmt->bind_integer(3, to));
  RollupRows out;
  sqlite3_stmt* raw = stmt->raw();
  const int columns = sqlite3_column_count(raw);
  for (;;) {
    PALOX_TRY_ASSIGN(const bool row, stmt->step());
    if (!row) return out;
    auto& values = out.rows.emplace_back();
    for (int c = 0; c < columns; ++c) {
      // The type is looked up for each value, not once per column: an average is a float in one
      // bucket and NULL in another where the reading was missing throughout. Keeping NULL apart
      // stops it from turning into 0.
      switch (sqlite3_column_type(raw, c)) {
        case SQLITE_INTEGER: values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(raw, c))); break;
        case SQLITE_FLOAT: values.emplace_back(sqlite3_column_double(raw, c)); break;
        case SQLITE_NULL: values.emplace_back(std::monostate{}); break;
        default: {
          // The text is fetched before its length, because sqlite3_column_bytes measures the form
          // the value was last converted to. Passing the length explicitly also keeps any zero
          // bytes inside the value.
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
          values.emplace_back(std::string(text != nullptr ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(raw, c))));
        }
      }
    }
  }
}

// Writes the buckets in one transaction; a failing row returns before the commit. The answer
// counts rows really inserted, so it can be smaller than the number passed in.
Result<std::int64_t> insert_rollup(database::Database& db, const char* sql, const RollupRows& rows) {
  // With nothing to insert, neither the writer nor a transaction is used.
  if (rows.rows.empty()) return 0;
  return db.write([&](database::Connection& conn) -> Result<std::int64_t> {
    PALOX_TRY_ASSIGN(auto tx, database::Transaction::begin(conn));
    PALOX_TRY_ASSIGN(auto stmt, conn.cached(sql));
    std::int64_t inserted = 0;
    for (const auto& values : rows.rows) {
      for (std::size_t i = 0; i < values.size(); ++i) {
        // SQLite numbers its parameters from 1, while the row's values start at 0.
        const int at = static_cast<int>(i) + 1;
        const auto& v = values[i];
        if (const auto* n = std::get_if<std::int64_t>(&v)) PALOX_TRY(stmt->bind_integer(at, *n));
        else if (const auto* d = std::get_if<double>(&v)) PALOX_TRY(stmt->bind_opt_float(at, *d));
        else if (const auto* t = std::get_if<std::string>(&v)) PALOX_TRY(stmt->bind_text(at, *t));
        else PALOX_TRY(stmt->bind_opt_integer(at, std::nullopt));
      }
      PALOX_TRY(stmt->execute());
      inserted += sqlite3_changes(conn.raw());
      // SQLite refuses new bindings on a statement that has been stepped and not reset. A reset
      // leaves the old bindings in place, which is why the loop above binds missing values
      // explicitly too.
      sqlite3_reset(stmt->raw());
    }
    PALOX_TRY(tx.commit());
    return inserted;
  });
}

// One row per hour and target. The CASE without ELSE yields NULL for a failed ping, so the latency
// figures cover successes alone: 20 ms, 40 ms and one failure give an average of 30 and a success
// rate of 2/3. If all failed, the latencies are NULL and the rate is 0. The cast to REAL prevents
// integer division, which would turn 2/3 into 0. MAX picks one service and location for the group.
constexpr const char* kPingHourlySql = R"SQL(
INSERT OR IGNORE INTO ping_hourly (device_id, bucket_ts, target_key, service, location, avg_latency_ms,
  min_latency_ms, max_latency_ms, success_rate, sample_count)
SELECT device_id, (timestamp / 3600000) * 3600000, target_key, MAX(service), MAX(location),
  AVG(CASE WHEN success THEN latency_ms END), MIN(CASE WHEN success THEN latency_ms END),
  MAX(CASE WHEN success THEN latency_ms END),
  CAST(SUM(CASE WHEN success THEN 1 ELSE 0 END) AS REAL) / COUNT(*), COUNT(*)
FROM ping_samples WHERE device_id = ?1 AND timestamp >= ?2 AND timestamp < ?3
GROUP BY device_id, timestamp / 3600000, target_key)SQL";

// Shared by the count and the selection in fill_hourly_p95, so that the offset computed from one
// fits the rows of the other. `latency > 0` leaves out NULL as well as zero.
constexpr const char* kLatencyWindow =
    " FROM vozedudoz_samples WHERE device_id = ?1 AND timestamp >= ?2 AND timestamp < ?3 AND latency > 0";

}  // namespace

// Takes a connection rather than a database, so the caller decides where the reading happens. The
// rows have the 16 columns that insert_5min_rollup expects.
Result<RollupRows> read_5min_rollup(database::Connection& conn, std::string_view device_id, std::int64_t from,
                                    std::int64_t to) {
  return read_rollup(conn, PALOX_FIVE_MINUTE_SELECT, device_id, from, to);
}

// Its rows carry 17 columns, with the outage count last, and so belong with insert_hourly_rollup
// and not with the five-minute insert.
Result<RollupRows> read_hourly_rollup(database::Connection& conn, std::string_view device_id, std::int64_t from,
                                      std::int64_t to) {
  return read_rollup(conn, PALOX_HOURLY_SELECT, device_id, from, to);
}

// Safe to repeat for a bucket that a uniqueness constraint already covers: the stored row stays
// and the answer does not count it.
Result<std::int64_t> insert_5min_rollup(database::Database& db, const RollupRows& rows) {
  return insert_rollup(db, kFiveMinuteRowsSql, rows);
}

Result<std::int64_t> insert_hourly_rollup(database::Database& db, const RollupRows& rows) {
  return insert_rollup(db, kHourlyRowsSql, rows);
}

// A database given to this store wins over the process-wide one. Otherwise the current one is
// looked up on each call, so a database opened later is found without a new store. The returned
// shared_ptr keeps it alive for the length of the caller's work.
std::shared_ptr<database::Database> DatabaseStore::db() {
  if (fixed_) return fixed_;
  auto current = database::current_database();
  return current ? *current : nullptr;
}

// True for this moment; the other methods look the database up again for themselves.
bool DatabaseStore::ready() { return db() != nullptr; }

// A missing database is an ordinary error here, so the caller can tell it from success and decide
// what to do with the batch.
Status DatabaseStore::insert_samples(std::string_view device_id, std::span<const VozedudozSample> samples) {
  auto d = db();
  if (!d) return std::unexpected(kNotReady);
  return as_status(database::insert_vozedudoz_samples_batch(*d, device_id, samples));
}

Status DatabaseStore::insert_pings(std::string_view device_id, std::span<const PingSample> samples) {
  auto d = db();
  if (!d) return std::unexpected(kNotReady);
  return as_status(database::insert_ping_samples_batch(*d, device_id, samples));
}

Status DatabaseStore::insert_router_snapshots(const std::optional<std::string>& session_id, std::string_view device_id,
                                              std::span<const RouterSnapshotRow> rows) {
  auto d = db();
  if (!d) return std::unexpected(kNotReady);
  return as_status(database::insert_router_snapshots_batch(*d, session_id, device_id, rows));
}

Status DatabaseStore::insert_router_metrics(std::string_view device_id, std::span<const RouterMetricRow> rows) {
  auto d = db();
  if (!d) return std::unexpected(kNotReady);
  return as_status(database::insert_router_metrics_batch(*d, device_id, rows));
}

Status DatabaseStore::insert_connection_event(std::string_view device_id, std::int64_t timestamp,
                                              std::string_view event_type, const std::optional<std::string>& cause) {
  auto d = db();
  if (!d) return std::unexpected(kNotReady);
  return database::insert_connection_event(*d, device_id, timestamp, event_type, cause);
}

Status DatabaseStore::insert_firmware_event(std::string_view device_id, std::int64_t timestamp,
                                            std::string_view firmware, std::string_view previous) {
  auto d = db();
  if (!d) return std::unexpected(kNotReady);
  // PALOX_TRY inside the lambda leaves the lambda, not the method. Failures from preparing,
  // binding and executing therefore all arrive in `done` and get the same prefix below.
  auto done = d->write([&](database::Connection& conn) -> Status {
    PALOX_TRY_ASSIGN(auto stmt, conn.cached(
        "INSERT INTO firmware_events (device_id, timestamp, firmware, previous) VALUES (?1, ?2, ?3, ?4)"));
    PALOX_TRY(stmt->bind_text(1, device_id));
    PALOX_TRY(stmt->bind_integer(2, timestamp));
    PALOX_TRY(stmt->bind_text(3, firmware));
    PALOX_TRY(stmt->bind_text(4, previous));
    return stmt->execute();
  });
  if (!done) return std::unexpected("Insert firmware event failed: " + done.error());
  return {};
}

Result<std::optional<std::int64_t>> DatabaseStore::newest_sample_time(std::string_view device_id) {
  auto d = db();
  if (!d) return std::unexpected(kNotReady);
  PALOX_TRY_ASSIGN(const auto bounds, database::query_vozedudoz_bounds(*d, device_id));
  // An upper bound of 0 is taken to mean that the device has no samples, and is answered as an
  // empty value instead of a time.
  if (bounds.second == 0) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>(bounds.second);
}

// Computes the buckets inside SQLite without bringing the samples into memory. An answer of 0 is
// no failure: the window was empty, or its buckets were skipped by OR IGNORE.
Result<std::int64_t> DatabaseStore::aggregate_5min(std::string_view device_id, std::int64_t from, std::int64_t to) {
  auto d = db();
  if (!d) return std::unexpected(kNotReady);
  auto done = run_window_statement(*d, kFiveMinuteSql, device_id, from, to);
  if (!done) return std::unexpected("5-min aggregation failed: " + done.error());
  return done;
}

// Leaves p95_latency out of its column list. It has to run before fill_hourly_p95 for the same
// hour, which updates an existing row and creates none.
Result<std::int64_t> DatabaseStore::aggregate_hourly_telemetry(std::string_view device_id, std::int64_t from,
                                                               std::int64_t to) {
  auto d = db();
  if (!d) return std::unexpected(kNotReady);
  auto done = run_window_statement(*d, kHourlySql, device_id, from, to);
  if (!done) return std::unexpected("Hourly aggregation failed: " + done.error());
  return done;
}

// Finds the 95th percentile by counting the window's positive latencies and then reading the one
// at the matching position in ascending order. The whole window supplies the values, but the
// bucket containing `from` alone is updated, so a call should cover a single hour. Counting,
// reading and updating happen within one write call.
Status DatabaseStore::fill_hourly_p95(std::string_view device_id, std::int64_t from, std::int64_t to) {
  auto d = db();
  if (!d) return std::unexpected(kNotReady);
  return d->write([&](database::Connection& conn) -> Status {
    // Both queries number device, start and end as ?1 to ?3, so they can share this binding.
    auto bind_window = [&](database::Statement& s) -> Status {
      PALOX_TRY(s.bind_text(1, device_id));
      PALOX_TRY(s.bind_integer(2, from));
      return s.bind_integer(3, to);
    };
    std::int64_t n = 0;
    {
      auto count = conn.cached(std::string("SELECT COUNT(*)") + kLatencyWindow);
      if (!count) return std::unexpected("p95 count failed: " + count.error());
      if (auto b = bind_window(**count); !b) return std::unexpected("p95 count failed: " + b.error());
      auto row = (*count)->step();
      if (!row) return std::unexpected("p95 count failed: " + row.error());
      if (!*row) return {};
      auto value = (*count)->integer(0);
      if (!value) return std::unexpected("p95 count failed: " + value.error());
      n = *value;
    }
    // No positive latency in the window: the percentile stays unset and the call still succeeds.
    if (n == 0) return {};
    // The offset counts from zero and the fraction is cut off: 50 values give 47.5, so 47, which
    // is the 48th smallest. One value gives 0. The result stays below n, so the offset points at
    // an existing row.
    const std::int64_t offset = static_cast<std::int64_t>(static_cast<double>(n) * 0.95);
    std::optional<double> p95;
    {
      // The offset is bound as ?4 instead of being written into the text, so the SQL stays the
      // same and the cached statement can be used again.
      auto select = conn.cached(std::string("SELECT latency") + kLatencyWindow + " ORDER BY latency ASC LIMIT 1 OFFSET ?4");
      if (!select) return std::unexpected("p95 query failed: " + select.error());
      if (auto b = bind_window(**select); !b) return std::unexpected("p95 query failed: " + b.error());
      if (auto b = (*select)->bind_integer(4, offset); !b) return std::unexpected("p95 query failed: " + b.error());
      auto row = (*select)->step();
      if (!row) return std::unexpected("p95 query failed: " + row.error());
      if (!*row) return {};
      auto value = (*select)->opt_float(0);
      if (!value) return std::unexpected("p95 query failed: " + value.error());
      p95 = *value;
    }
    if (!p95) return {};
    // `p95_latency IS NULL` lets the first stored value stand when the hour is processed again. If
    // no row matches, the update changes nothing and that is not an error.
    auto update = conn.cached(
        "UPDATE vozedudoz_hourly SET p95_latency = ?1 WHERE device_id = ?2 AND bucket_ts = ?3 AND p95_latency IS NULL");
    if (!update) return std::unexpected("p95 update failed: " + update.error());
    // `bound` holds the first failure, and the steps after it are skipped, so the update is not
    // executed with a binding missing.
    Status bound = (*update)->bind_opt_float(1, p95);
    if (bound) bound = (*update)->bind_text(2, device_id);
    // Division and multiplication run from left to right and round down to the hour: 7300000 gives
    // 2, then 7200000. This is the same rule by which the hourly SELECT forms bucket_ts.
    if (bound) bound = (*update)->bind_integer(3, from / 3'600'000 * 3'600'000);
    if (bound) bound = (*update)->execute();
    if (!bound) return std::unexpected("p95 update failed: " + bound.error());
    return {};
  });
}

// The answer counts hour and target pairs, not hours: three targets pinged during two hours give
// up to six new rows.
Result<std::int64_t> DatabaseStore::aggregate_hourly_pings(std::string_view device_id, std::int64_t from,
                                                           std::int64_t to) {
  auto d = db();
  if (!d) return std::unexpected(kNotReady);
  auto done = run_window_statement(*d, kPingHourlySql, device_id, from, to);
  if (!done) return std::unexpected("Hourly ping aggregation failed: " + done.error());
  return done;
}

Status DatabaseStore::prune_router_metrics(std::int64_t before_ms) {
  auto d = db();
  if (!d) return std::unexpected(kNotReady);
  auto done = d->write([&](database::Connection& conn) -> Status {
    // The cut is strict, so a row exactly at `before_ms` stays. There is no device condition: the
    // rows of all devices are pruned.
    PALOX_TRY_ASSIGN(auto stmt, conn.cached("DELETE FROM router_metrics WHERE timestamp < ?1"));
    PALOX_TRY(stmt->bind_integer(1, before_ms));
    return stmt->execute();
  });
  if (!done) return std::unexpected("Router metrics prune failed: " + done.error());
  return {};
}

Result<bool> DatabaseStore::insert_speed_test_result(std::string_view device_id,
                                                    const database::SpeedTestResult& result) {
  auto d = db();
  if (!d) return std::unexpected(kNotReady);
  // The bool comes from the shared writer and is passed on together with any error text, without a
  // prefix.
  return database::insert_speed_test_result(*d, device_id, result);
}

Status DatabaseStore::insert_weather_snapshot(std::string_view device_id, std::int64_t timestamp,
                                              std::string_view weather_json) {
  auto d = db();
  if (!d) return std::unexpected(kNotReady);
  auto done = d->write([&](database::Connection& conn) -> Status {
    // The row is written without a session, and the JSON goes in as the text received; it is not
    // parsed here.
    PALOX_TRY_ASSIGN(auto stmt, conn.cached(
        "INSERT INTO weather_snapshots (device_id, session_id, timestamp, weather_json) VALUES (?1, NULL, ?2, ?3)"));
    PALOX_TRY(stmt->bind_text(1, device_id));
    PALOX_TRY(stmt->bind_integer(2, timestamp));
    PALOX_TRY(stmt->bind_text(3, weather_json));
    return stmt->execute();
  });
  if (!done) return std::unexpected("Insert weather snapshot failed: " + done.error());
  return {};
}

Result<std::optional<std::int64_t>> DatabaseStore::latest_obstruction_snapshot_time(std::string_view device_id) {
  auto d = db();
  if (!d) return std::unexpected(kNotReady);
  // Uses with_connection instead of write, since this just reads. No snapshot gives an empty value
  // rather than an error, and unlike newest_sample_time a stored time of 0 is returned as a time.
  auto found = d->with_connection([&](database::Connection& conn) -> Result<std::optional<std::int64_t>> {
    PALOX_TRY_ASSIGN(auto stmt, conn.cached(
        "SELECT timestamp FROM obstruction_snapshots WHERE device_id = ?1 ORDER BY timestamp DESC LIMIT 1"));
    PALOX_TRY(stmt->bind_text(1, device_id));
    PALOX_TRY_ASSIGN(const bool row, stmt->step());
    if (!row) return std::optional<std::int64_t>{};
    PALOX_TRY_ASSIGN(const std::int64_t value, stmt->integer(0));
    return std::optional<std::int64_t>(value);
  });
  if (!found) return std::unexpected("Query latest obstruction snapshot failed: " + found.error());
  return found;
}

Status DatabaseStore::insert_obstruction_snapshot(const ObstructionSnapshotRow& row) {
  auto d = db();
  if (!d) return std::unexpected(kNotReady);
  auto done = d->write([&](database::Connection& conn) -> Status {
    PALOX_TRY_ASSIGN(auto stmt, conn.cached(
        "INSERT INTO obstruction_snapshots (device_id, timestamp, fraction_obstructed, num_rows, num_cols, snr_data, "
        "min_elevation_deg, max_theta_deg) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
    // The bindings form a chain: after the first failure `b` keeps the error and the remaining
    // steps are skipped. PALOX_TRY(b) then returns before the insert can execute.
    Status b = stmt->bind_text(1, row.device_id);
    if (b) b = stmt->bind_integer(2, row.timestamp);
    if (b) b = stmt->bind_opt_float(3, row.fraction_obstructed);
    if (b) b = stmt->bind_integer(4, row.num_rows);
    if (b) b = stmt->bind_integer(5, row.num_cols);
    // Bound through SQLite directly, so its result code has to be turned into an error by hand.
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the statement does not
    // depend on the row's buffer afterwards.
    if (b && sqlite3_bind_blob(stmt->raw(), 6, row.snr_data.data(), static_cast<int>(row.snr_data.size()),
                               SQLITE_TRANSIENT) != SQLITE_OK)
      b = std::unexpected(conn.last_error());
    if (b) b = stmt->bind_opt_float(7, row.min_elevation_deg);
    if (b) b = stmt->bind_opt_float(8, row.max_theta_deg);
    PALOX_TRY(b);
    return stmt->execute();
  });
  if (!done) return std::unexpected("Insert obstruction snapshot failed: " + done.error());
  return {};
}

}  // namespace palox::collector

namespace palox::collector {

// Adds the log to the main file because recent writes may still sit there: 40960 bytes with a log
// of 8192 gives 49152. No database, no file name or an unreadable main file gives no answer.
std::optional<std::uint64_t> DatabaseStore::size_bytes() {
  auto d = db();
  if (!d) return std::nullopt;
  // The file and its write-ahead log, as the disk holds them.
  const std::string file = d->with_connection([](database::Connection& conn) {
    // The name belongs to the connection, so it is copied into a string before the callback
    // returns. A null name becomes an empty one and is handled below.
    const char* name = sqlite3_db_filename(conn.raw(), "main");
    return std::string(name ? name : "");
  });
  if (file.empty()) return std::nullopt;  // an in-memory store
  std::error_code error;
  const auto main = std::filesystem::file_size(file, error);
  if (error) return std::nullopt;
  // The log may be absent, which counts as 0 bytes. On an error file_size returns the largest
  // possible value, so the error has to be tested before the result is added.
  const auto wal = std::filesystem::file_size(file + "-wal", error);
  return main + (error ? 0 : wal);
}

}  // namespace palox::collector
