// Chart reads over a 30-day 1 Hz store, each against the plain SQL statement it replaces,
// timed in the same run and checked for the same answer:
//   - the 24-hour snapshot (the widest range the live charts ask the main thread for);
//   - the archive over 60 days (blocking pool), against the roll-up GROUP BY with its tail;
//   - the 30-day bucketed read that the live view used to send to the main thread;
//   - the 60-day archive against a bare read of the same rows (median of alternating pairs).
//   chart_bench [--rows=N] [--runs=N]   (default 2592000 rows = 30 days, 9 runs; median reported)
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "store/database/chart_archive.h"
#include "store/database/database.h"
#include "store/database/row_json.h"
#include "store/database/telemetry_queries.h"

namespace {

using namespace palox::database;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kStart = 1'700'006'400'000;  // a whole hour
// A terminal's id is as long as a real one, and every sample carries a GPS fix.
constexpr std::string_view kDevice = "ut01000000-00000000-0a1b2c3d";

void must(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "chart_bench: %s\n", what.c_str());
  std::exit(1);
}

// Raw samples at 1 Hz and their five-minute roll-ups, except the newest ten minutes, which a
// running collector has not rolled up yet. One transaction, one prepared statement.
void fill(Database& db, std::int64_t rows) {
  db.with_connection([&](Connection& conn) {
    sqlite3* raw = conn.raw();
    must(conn.exec("BEGIN").has_value(), "begin");
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(raw,
                       "INSERT INTO vozedudoz_samples (timestamp, device_id, download, upload, latency, drop_rate, "
                       "power, satellites, obstruction, gps_lat, gps_lon, gps_alt) "
                       "VALUES (?1, ?9, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?10, ?11, ?12)",
                       -1, &stmt, nullptr);
    for (std::int64_t i = 0; i < rows; ++i) {
      sqlite3_bind_int64(stmt, 1, kStart + i * 1000);
      sqlite3_bind_double(stmt, 2, 80.0 + static_cast<double>(i % 97) * 1.3);
      sqlite3_bind_double(stmt, 3, 8.0 + static_cast<double>(i % 31) * 0.7);
      sqlite3_bind_double(stmt, 4, 22.0 + static_cast<double>(i % 41) * 0.9);
      if (i % 53 == 0) sqlite3_bind_double(stmt, 5, 1.5);
      else sqlite3_bind_double(stmt, 5, 0.0);
      sqlite3_bind_double(stmt, 6, 48.0 + static_cast<double>(i % 13) * 0.5);
      sqlite3_bind_int64(stmt, 7, 10 + i % 5);
      sqlite3_bind_double(stmt, 8, 0.2);
      sqlite3_bind_text(stmt, 9, kDevice.data(), static_cast<int>(kDevice.size()), SQLITE_STATIC);
      sqlite3_bind_double(stmt, 10, 51.5 + static_cast<double>(i % 1000) * 1e-5);
      sqlite3_bind_double(stmt, 11, -0.12 + static_cast<double>(i % 777) * 1e-5);
      sqlite3_bind_double(stmt, 12, 35.0 + static_cast<double>(i % 11));
      must(sqlite3_step(stmt) == SQLITE_DONE, "insert");
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    const std::int64_t rolled_to = ((kStart + rows * 1000 - 600'000) / 300'000) * 300'000;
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

// The statement as first written: GROUP BY over the raw rows, sorted in a temporary B-tree.
std::vector<ChartPoint> group_by_statement(Database& db, std::string_view sql, std::int64_t from, std::int64_t to,
                                           std::int64_t bucket) {
  return db.with_connection([&](Connection& conn) {
    std::vector<ChartPoint> out;
    auto stmt = conn.cached(sql);
    must(stmt.has_value(), "prepare");
    (void)(*stmt)->bind_text(1, kDevice);
    (void)(*stmt)->bind_integer(2, from);
    (void)(*stmt)->bind_integer(3, to);
    (void)(*stmt)->bind_integer(4, bucket);
    while ((*stmt)->step().value_or(false)) out.push_back(read_aggregate_chart_point(**stmt).value());
    return out;
  });
}

constexpr std::string_view kRawGroupBy =
    "SELECT (timestamp / ?4) * ?4 AS bucket_ts, AVG(download), AVG(upload), AVG(latency), AVG(drop_rate), "
    "AVG(power), AVG(satellites), MIN(latency) AS latency_min, MAX(latency) AS latency_max "
    "FROM vozedudoz_samples WHERE device_id = ?1 AND timestamp >= ?2 AND timestamp <= ?3 "
    "GROUP BY bucket_ts ORDER BY bucket_ts ASC";

constexpr std::string_view kRollupGroupBy =
    "SELECT (bucket_ts / ?4) * ?4 AS timestamp, AVG(avg_download), AVG(avg_upload), AVG(avg_latency), "
    "AVG(avg_drop_rate), AVG(avg_power), AVG(avg_satellites), MIN(min_latency), MAX(max_latency) "
    "FROM vozedudoz_5min WHERE device_id = ?1 AND bucket_ts >= ?2 AND bucket_ts < ?3 "
    "GROUP BY timestamp ORDER BY timestamp";

// The archive as first written: roll-ups grouped in SQL, then raw buckets from the last point on.
std::vector<ChartPoint> archive_statement(Database& db, std::int64_t from, std::int64_t to, std::int64_t bucket) {
  auto points = group_by_statement(db, kRollupGroupBy, from, to, bucket);
  const std::int64_t start = points.empty() ? from : points.back().timestamp + bucket;
  if (start < to) {
    auto tail = group_by_statement(db, kRawGroupBy, std::max(start, from), to, bucket);
    points.insert(points.end(), tail.begin(), tail.end());
  }
  return points;
}

constexpr std::string_view kRollupCellsSql =
    "SELECT bucket_ts, avg_download, avg_upload, avg_latency, avg_drop_rate, avg_power, avg_satellites, "
    "min_latency, max_latency FROM vozedudoz_5min WHERE device_id = ?1 AND bucket_ts >= ?2 AND bucket_ts < ?3 "
    "ORDER BY bucket_ts";
constexpr std::string_view kRawCellsSql =
    "SELECT timestamp, download, upload, latency, drop_rate, power, satellites FROM vozedudoz_samples "
    "WHERE device_id = ?1 AND timestamp >= ?2 AND timestamp <= ?3 ORDER BY timestamp ASC";

// Steps the rows of [from, to) and reads their first `cells` columns, nothing else.
void step_cells(Database& db, std::string_view sql, std::int64_t from, std::int64_t to, int cells) {
  db.with_connection([&](Connection& conn) {
    auto stmt = conn.cached(sql);
    must(stmt.has_value(), "prepare floor");
    sqlite3_stmt* raw = (*stmt)->raw();
    sqlite3_bind_text(raw, 1, kDevice.data(), static_cast<int>(kDevice.size()), SQLITE_STATIC);
    sqlite3_bind_int64(raw, 2, from);
    sqlite3_bind_int64(raw, 3, to);
    double sink = 0;
    while (sqlite3_step(raw) == SQLITE_ROW) {
      for (int c = 0; c < cells; ++c) sink += sqlite3_column_double(raw, c);
    }
    sqlite3_reset(raw);
    if (sink < 0) std::printf(" ");
  });
}

std::string json(const std::vector<ChartPoint>& points) {
  std::string out;
  write_chart_points_json(out, points);
  return out;
}

double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

struct Line {
  const char* name;
  double baseline_ms;
  double new_ms;
  double target_ms;  // 0: no target
  const char* same_answer;  // "yes", "no" or "n/a" when the two answer different questions
};

void print(const Line& l) {
  std::printf("%-34s baseline %9.2f ms  new %8.2f ms  ratio %7.1fx  same answer: %-3s", l.name, l.baseline_ms,
              l.new_ms, l.baseline_ms / std::max(l.new_ms, 1e-6), l.same_answer);
  if (l.target_ms > 0) {
    std::printf("  target <= %.0f ms: %s", l.target_ms, l.new_ms <= l.target_ms ? "met" : "MISSED");
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t rows = 30 * kDay / 1000;
  int runs = 9;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rows=", 7) == 0) rows = std::max(1000LL, std::atoll(argv[i] + 7));
    if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::max(1, std::atoi(argv[i] + 7));
  }
  std::string pattern = (fs::temp_directory_path() / "palox-chart-bench-XXXXXX").string();
  const fs::path folder = ::mkdtemp(pattern.data());
  auto opened = Database::open_file(folder / "palox.db", [](std::string_view) {});
  must(opened.has_value(), opened ? "" : opened.error());
  Database& db = **opened;

  const auto t0 = Clock::now();
  fill(db, rows);
  std::printf("store: %lld raw rows (1 Hz) with five-minute roll-ups, built in %.1f s\n",
              static_cast<long long>(rows), std::chrono::duration<double>(Clock::now() - t0).count());

  const std::int64_t now = kStart + rows * 1000;
  std::vector<Line> lines;
  double archive_ratio = 0, archive_floor = 0, archive_ms = 0;
  std::array<long, 2> faults{};  // minor page faults per call: archive, floor

  {  // 24-hour snapshot: 115,200 ms buckets.
    const std::int64_t from = now - kDay;
    std::vector<ChartPoint> a, b;
    const double base = median_ms(runs, [&] { a = group_by_statement(db, kRawGroupBy, from, now, 115200); });
    const double mine = median_ms(runs, [&] { b = query_chart_backfill_bucketed(db, kDevice, from, now, 115200).value(); });
    lines.push_back({"24-hour snapshot (main thread)", base, mine, 30, json(a) == json(b) ? "yes" : "no"});
    // The floor: stepping the same rows and reading their seven cells, nothing else.
    const double floor = median_ms(runs, [&] { step_cells(db, kRawCellsSql, from, now, 7); });
    lines.push_back({"24-hour rows, read only (floor)", base, floor, 0, "n/a"});
  }
  {  // Archive over 60 days at the overview's widest bucket.
    const std::int64_t from = now - 60 * kDay;
    std::vector<ChartPoint> a, b;
    const double base = median_ms(runs, [&] { a = archive_statement(db, from, now, 5'760'000); });
    const double mine = median_ms(runs, [&] { b = query_chart_archive_points(db, kDevice, from, now, 5'760'000).value(); });
    // The first form leaves the raw samples after the newest roll-up out of its bucket; the
    // answers agree on every bucket that the roll-ups cover whole.
    const std::int64_t rolled_to = ((now - 600'000) / 300'000) * 300'000;
    auto covered = [&](std::vector<ChartPoint> points) {
      std::erase_if(points, [&](const ChartPoint& p) { return p.timestamp + 5'760'000 > rolled_to; });
      return json(points);
    };
    const bool same_head = !a.empty() && covered(a) == covered(b);
    lines.push_back({"archive 60 days (blocking pool)", base, mine, 20, same_head ? "yes" : "no"});
    // The floor: stepping the same roll-up rows and raw tail and reading their cells, nothing
    // else. Timed in pairs with the archive, the order alternating; the median pair is reported.
    std::vector<std::array<double, 2>> pairs;
    const int pair_runs = std::max(runs, 5);
    for (int i = 0; i < pair_runs; ++i) {
      std::array<double, 2> pair{};
      for (int side = 0; side < 2; ++side) {
        const bool archive = (side == 0) == (i % 2 == 0);
        // Each on a thread of its own, as on the blocking pool, whose arenas give memory back.
        pair[archive ? 0 : 1] = median_ms(1, [&] {
          std::thread([&] {
            rusage before{}, after{};
            getrusage(RUSAGE_THREAD, &before);
            if (archive) (void)query_chart_archive_points(db, kDevice, from, now, 5'760'000);
            else {
              step_cells(db, kRollupCellsSql, from, rolled_to, 9);
              step_cells(db, kRawCellsSql, rolled_to, now, 7);
            }
            getrusage(RUSAGE_THREAD, &after);
            faults[archive ? 0 : 1] += after.ru_minflt - before.ru_minflt;
          }).join();
        });
      }
      pairs.push_back(pair);
    }
    std::sort(pairs.begin(), pairs.end(), [](auto x, auto y) { return x[0] / x[1] < y[0] / y[1]; });
    archive_ms = pairs[pairs.size() / 2][0];
    archive_floor = pairs[pairs.size() / 2][1];
    archive_ratio = archive_ms / std::max(archive_floor, 1e-6);
    for (auto& f : faults) f /= pair_runs;
  }
  {  // The 30-day bucketed read the live view once sent to the main thread, against the archive.
    const std::int64_t from = now - 30 * kDay;
    const double base = median_ms(std::min(runs, 3), [&] { (void)group_by_statement(db, kRawGroupBy, from, now, 2'880'000); });
    const double mine = median_ms(runs, [&] { (void)query_chart_archive_points(db, kDevice, from, now, 2'880'000); });
    lines.push_back({"30 days: main-thread read vs archive", base, mine, 0, "n/a"});
  }
  for (const Line& l : lines) print(l);
  std::printf("%-34s %8.2f ms against a bare read of the same rows %8.2f ms: ratio %.2f  goal <= 1.50: %s\n",
              "archive 60 days vs its floor", archive_ms, archive_floor, archive_ratio,
              archive_ratio <= 1.5 ? "met" : "MISSED");
  std::printf("%-34s %ld page faults a call against the bare read's %ld\n", "  archive 60 days, fresh pages",
              faults[0], faults[1]);
  std::printf("largest raw range a main-thread chart read covers: 24 h (%lld rows at 1 Hz); longer ranges use "
              "query_chart_archive_cmd on the blocking pool\n",
              static_cast<long long>(std::min<std::int64_t>(rows, kDay / 1000)));

  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
