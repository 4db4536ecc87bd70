/*
 * Stores telemetry samples, ping samples, router data, connection events and speed test results.
 * The batch functions pass their SQL, error prefixes and a binding function to insert_batch, which
 * writes all rows in one transaction. Events and speed tests are single inserts with no
 * transaction opened here. Each write runs inside db.write on a cached statement, and each Binder
 * chain must follow the numbered parameters of its SQL.
 */
#include "store/database/writers.h"

#include "store/database/query_support.h"

namespace palox::database {
namespace {

// Error prefixes that differ between the tables; the messages for beginning and committing the
// transaction are common to all batches.
struct BatchTexts {
  const char* prepare;
  const char* insert;
};

// One transaction over a cached insert statement; `bind_row` binds one row's parameters.
template <class Row, class BindRow>
Result<std::size_t> insert_batch(Database& db, const char* sql, BatchTexts texts, std::span<const Row> rows,
                                 BindRow bind_row) {
  // The batch counts as stored only once the commit succeeds. Every earlier return leaves the
  // transaction uncommitted, so a failure at the third row also gives up the first two.
  return db.write([&](Connection& conn) -> Result<std::size_t> {
    auto tx = Transaction::begin(conn);
    if (!tx) return std::unexpected("Transaction begin failed: " + tx.error());
    {
      // The inner block limits how long the cached statement is held.
      auto stmt = conn.cached(sql);
      if (!stmt) return std::unexpected(texts.prepare + stmt.error());
      for (const Row& row : rows) {
        Status done = bind_row(**stmt, row);
        // Runs only if the binding worked, so a row with a failed parameter is never inserted. The
        // reset below happens on both paths, before the error return, so the bindings do not
        // outlast the row. The error text is already held in the status by then and the reset
        // cannot change it.
        if (done) done = (*stmt)->execute();
        (*stmt)->reset();
        if (!done) return std::unexpected(texts.insert + done.error());
      }
    }  // the statement goes back to the cache before the commit
    if (auto committed = tx->commit(); !committed) {
      return std::unexpected("Transaction commit failed: " + committed.error());
    }
    // Each row was executed without error by this point, so the size of the input is the number
    // inserted.
    return rows.size();
  });
}

}  // namespace

Result<std::size_t> insert_vozedudoz_samples_batch(Database& db, std::string_view device_id,
                                                   std::span<const VozedudozSample> samples) {
  // An empty batch is answered without taking the connection or opening a transaction.
  if (samples.empty()) return 0;
  static constexpr const char* kSql =
      "INSERT INTO vozedudoz_samples (timestamp, device_id, session_id, download, upload, latency, drop_rate, "
      "power, satellites, obstruction, gps_lat, gps_lon, gps_alt) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
  return insert_batch(db, kSql, {"Prepare insert failed: ", "Insert sample failed: "}, samples,
                      [&](Statement& stmt, const VozedudozSample& s) {
                        // The session ID comes from each sample, while the device ID is the same
                        // for the whole batch. Optional values that are unset are meant for
                        // nullable columns, so a missing reading stays distinct from 0.
                        return Binder(stmt)
                            .integer(s.timestamp)
                            .text(device_id)
                            .opt_text(s.session_id)
                            .opt_float(s.download)
                            .opt_float(s.upload)
                            .opt_float(s.latency)
                            .opt_float(s.drop_rate)
                            .opt_float(s.power)
                            .opt_integer(s.satellites)
                            .opt_float(s.obstruction)
                            .opt_float(s.gps_lat)
                            .opt_float(s.gps_lon)
                            .opt_float(s.gps_alt)
                            .status();
                      });
}

Result<std::size_t> insert_ping_samples_batch(Database& db, std::string_view device_id,
                                              std::span<const PingSample> samples) {
  if (samples.empty()) return 0;
  static constexpr const char* kSql =
      "INSERT INTO ping_samples (device_id, session_id, timestamp, address, target_key, service, location, "
      "latency_ms, success) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
  return insert_batch(db, kSql, {"Prepare ping insert failed: ", "Insert ping sample failed: "}, samples,
                      [&](Statement& stmt, const PingSample& s) {
                        // Here the device and session come before the timestamp, unlike in the
                        // telemetry insert above, so the two chains are not interchangeable. The
                        // success flag is stored as 1 or 0.
                        return Binder(stmt)
                            .text(device_id)
                            .opt_text(s.session_id)
                            .integer(s.timestamp)
                            .text(s.address)
                            .text(s.target_key)
                            .opt_text(s.service)
                            .opt_text(s.location)
                            .opt_float(s.latency_ms)
                            .integer(s.success ? 1 : 0)
                            .status();
                      });
}

// Session and device are given once and repeated on every row; only the timestamp and the JSON
// text vary. There is no shortcut for empty input, so an empty span still begins and commits a
// transaction and then returns 0.
Result<std::size_t> insert_router_snapshots_batch(Database& db, const std::optional<std::string>& session_id,
                                                  std::string_view device_id,
                                                  std::span<const RouterSnapshotRow> rows) {
  static constexpr const char* kSql =
      "INSERT INTO router_snapshots (session_id, device_id, timestamp, router_json) VALUES (?1, ?2, ?3, ?4)";
  return insert_batch(db, kSql, {"Prepare router snapshot insert failed: ", "Insert router snapshot failed: "}, rows,
                      [&](Statement& stmt, const RouterSnapshotRow& r) {
                        return Binder(stmt).opt_text(session_id).text(device_id).integer(r.timestamp).text(
                            r.router_json).status();
                      });
}

// Four latencies come first and then four drop values, in the same order of targets. All eight are
// doubles that can be unset, so the compiler would not notice two swapped lines. Empty input goes
// through an empty transaction, as with the snapshots.
Result<std::size_t> insert_router_metrics_batch(Database& db, std::string_view device_id,
                                                std::span<const RouterMetricRow> rows) {
  static constexpr const char* kSql =
      "INSERT INTO router_metrics (device_id, timestamp, dish_latency, pop_latency, pop_ipv6_latency, "
      "internet_latency, dish_drop, pop_drop, pop_ipv6_drop, internet_drop) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
  return insert_batch(db, kSql, {"Prepare router metrics insert failed: ", "Router metrics insert failed: "}, rows,
                      [&](Statement& stmt, const RouterMetricRow& r) {
                        return Binder(stmt)
                            .text(device_id)
                            .integer(r.timestamp)
                            .opt_float(r.dish_latency)
                            .opt_float(r.pop_latency)
                            .opt_float(r.pop_ipv6_latency)
                            .opt_float(r.internet_latency)
                            .opt_float(r.dish_drop)
                            .opt_float(r.pop_drop)
                            .opt_float(r.pop_ipv6_drop)
                            .opt_float(r.internet_drop)
                            .status();
                      });
}

Status insert_connection_event(Database& db, std::string_view device_id, std::int64_t timestamp,
                               std::string_view event_type, const std::optional<std::string>& cause) {
  static constexpr const char* kSql =
      "INSERT INTO connection_events (device_id, timestamp, event_type, source, cause) VALUES (?1, ?2, ?3, ?4, ?5)";
  return db.write([&](Connection& conn) -> Status {
    auto stmt = conn.cached(kSql);
    // Turning a failed lookup into a Status gives all three stages one error path. Each later
    // stage tests it first, which also keeps the statement from being dereferenced when there is
    // none.
    Status done = stmt ? Status{} : Status(std::unexpected(stmt.error()));
    if (done) {
      // The source column is fixed to "collector" for every event written here, so callers supply
      // only the type and the optional cause.
      done = Binder(**stmt).text(device_id).integer(timestamp).text(event_type).text("collector").opt_text(cause)
                 .status();
    }
    if (done) done = (*stmt)->execute();
    if (!done) return std::unexpected("Insert connection event failed: " + done.error());
    return {};
  });
}

// Returns true when the result was inserted and false when the same device already has a row with
// this router test ID. False is therefore a normal outcome and not a failure.
Result<bool> insert_speed_test_result(Database& db, std::string_view device_id, const SpeedTestResult& r) {
  return db.write([&](Connection& conn) -> Result<bool> {
    // Only results with a router test ID can be recognised as duplicates. Without one the insert
    // runs each time, so storing the same result twice is not caught here.
    if (r.router_test_id) {
      // A failed check is treated as "not stored yet".
      auto check = conn.cached(
          "SELECT EXISTS(SELECT 1 FROM speed_test_results WHERE device_id = ?1 AND router_test_id = ?2)");
      // The conditions are nested so that any failure in the lookup, the binding, the step or the
      // read falls through to the insert. Only a clear answer that the row exists ends the call
      // early.
      if (check && Binder(**check).text(device_id).integer(*r.router_test_id).status()) {
        auto row = (*check)->step();
        if (row && *row) {
          auto exists = (*check)->integer(0);
          if (exists && *exists != 0) return false;
        }
      }
    }
    auto stmt = conn.cached(
        "INSERT INTO speed_test_results (device_id, session_id, timestamp, router_test_id, download_avg, "
        "download_peak, upload_avg, upload_peak, latency, down_samples, up_samples, duration_ms, source) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    Status done = stmt ? Status{} : Status(std::unexpected(stmt.error()));
    if (done) {
      // The ninth parameter, latency, is bound as null because nothing is taken from the result
      // for it. The call must stay in the chain, or the sample counts, duration and source would
      // each move up one column. The last parameter marks each row stored here as "manual".
      done = Binder(**stmt)
                 .text(device_id)
                 .opt_text(r.session_id)
                 .integer(r.timestamp)
                 .opt_integer(r.router_test_id)
                 .opt_float(r.download_avg)
                 .opt_float(r.download_peak)
                 .opt_float(r.upload_avg)
                 .opt_float(r.upload_peak)
                 .null()
                 .integer(r.down_samples)
                 .integer(r.up_samples)
                 .opt_integer(r.duration_ms)
                 .text("manual")
                 .status();
    }
    if (done) done = (*stmt)->execute();
    // Lookup, binding and execution failures of the insert share this prefix; the text after it
    // tells them apart.
    if (!done) return std::unexpected("Insert speed test result failed: " + done.error());
    return true;
  });
}

}  // namespace palox::database
