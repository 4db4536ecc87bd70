#pragma once
// The benchmarks' telemetry store: raw samples of one terminal at 1 Hz and their five-minute
// roll-ups, except the newest ten minutes, which a running collector has not rolled up yet.
// One transaction, one prepared statement; checkpointed, as a running store's WAL is small.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "store/database/database.h"

namespace palox::bench {

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kStoreStart = 1'700'006'400'000;  // a whole hour
// A terminal's id is as long as a real one, and every sample carries a GPS fix.
constexpr std::string_view kStoreDevice = "ut01000000-00000000-0a1b2c3d";

inline void must(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

// `rows` samples from kStoreStart on, one a second; the store's newest sample is at
// kStoreStart + (rows - 1) * 1000.
inline void fill_telemetry_store(database::Database& db, std::int64_t rows) {
  db.with_connection([&](database::Connection& conn) {
    sqlite3* raw = conn.raw();
    must(conn.exec("BEGIN").has_value(), "begin");
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(raw,
                       "INSERT INTO vozedudoz_samples (timestamp, device_id, download, upload, latency, drop_rate, "
                       "power, satellites, obstruction, gps_lat, gps_lon, gps_alt) "
                       "VALUES (?1, ?9, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?10, ?11, ?12)",
                       -1, &stmt, nullptr);
    for (std::int64_t i = 0; i < rows; ++i) {
      sqlite3_bind_int64(stmt, 1, kStoreStart + i * 1000);
      sqlite3_bind_double(stmt, 2, 80.0 + static_cast<double>(i % 97) * 1.3);
      sqlite3_bind_double(stmt, 3, 8.0 + static_cast<double>(i % 31) * 0.7);
      sqlite3_bind_double(stmt, 4, 22.0 + static_cast<double>(i % 41) * 0.9);
      if (i % 53 == 0) sqlite3_bind_double(stmt, 5, 1.5);
      else sqlite3_bind_double(stmt, 5, 0.0);
      sqlite3_bind_double(stmt, 6, 48.0 + static_cast<double>(i % 13) * 0.5);
      sqlite3_bind_int64(stmt, 7, 10 + i % 5);
      sqlite3_bind_double(stmt, 8, 0.2);
      sqlite3_bind_text(stmt, 9, kStoreDevice.data(), static_cast<int>(kStoreDevice.size()), SQLITE_STATIC);
      sqlite3_bind_double(stmt, 10, 51.5 + static_cast<double>(i % 1000) * 1e-5);
      sqlite3_bind_double(stmt, 11, -0.12 + static_cast<double>(i % 777) * 1e-5);
      sqlite3_bind_double(stmt, 12, 35.0 + static_cast<double>(i % 11));
      must(sqlite3_step(stmt) == SQLITE_DONE, "insert");
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    const std::int64_t rolled_to = ((kStoreStart + rows * 1000 - 600'000) / 300'000) * 300'000;
    must(conn.exec("INSERT INTO vozedudoz_5min (device_id, bucket_ts, sample_count, avg_download, max_download, "
                   "avg_upload, max_upload, avg_latency, min_latency, max_latency, avg_drop_rate, max_drop_rate, "
                   "avg_power, avg_satellites, avg_obstruction, max_obstruction) "
                   "SELECT device_id, (timestamp / 300000) * 300000 AS b, COUNT(*), AVG(download), MAX(download), "
                   "AVG(upload), MAX(upload), AVG(latency), MIN(latency), MAX(latency), AVG(drop_rate), "
                   "MAX(drop_rate), AVG(power), AVG(satellites), AVG(obstruction), MAX(obstruction) "
                   "FROM vozedudoz_samples WHERE timestamp < " + std::to_string(rolled_to) +
                   " GROUP BY device_id, b")
             .has_value(),
         "roll-up");
    must(conn.exec("COMMIT").has_value(), "commit");
    must(conn.exec("ANALYZE").has_value(), "analyze");
    // A running store's WAL is small; the bulk load's would make every read look pages up in it.
    must(conn.exec("PRAGMA wal_checkpoint(TRUNCATE)").has_value(), "checkpoint");
  });
}

}  // namespace palox::bench
