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
#include "support/telemetry_store.h"

namespace {

using namespace palox::database;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using palox::bench::kDay;
using palox::bench::must;
constexpr std::int64_t kStart = palox::bench::kStoreStart;
constexpr std::string_view kDevice = palox::bench::kStoreDevice;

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
  const char* same_answer;  // "yes", "no" or "n/a" when the two answer different questions
};

void print(const Line& l) {
  std::printf("%-34s baseline %9.2f ms  new %8.2f ms  ratio %7.1fx  same answer: %-3s\n", l.name, l.baseline_ms,
              l.new_ms, l.baseline_ms / std::max(l.new_ms, 1e-6), l.same_answer);
}

// A goal: a read against the bare read of the same rows (its floor), timed in the same run.
void print_against_floor(const char* name, double ms, double floor_ms) {
  const double ratio = ms / std::max(floor_ms, 1e-6);
  std::printf("%-34s %8.2f ms against a bare read of the same rows %8.2f ms: ratio %.2f  goal <= 1.50: %s\n", name,
              ms, floor_ms, ratio, ratio <= 1.5 ? "met" : "MISSED");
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
  palox::bench::fill_telemetry_store(db, rows);
  std::printf("store: %lld raw rows (1 Hz) with five-minute roll-ups, built in %.1f s\n",
              static_cast<long long>(rows), std::chrono::duration<double>(Clock::now() - t0).count());

  const std::int64_t now = kStart + rows * 1000;
  std::vector<Line> lines;
  double archive_floor = 0, archive_ms = 0, snapshot_ms = 0, snapshot_floor = 0;
  std::array<long, 2> faults{};  // minor page faults per call: archive, floor

  {  // 24-hour snapshot: 115,200 ms buckets.
    const std::int64_t from = now - kDay;
    std::vector<ChartPoint> a, b;
    const double base = median_ms(runs, [&] { a = group_by_statement(db, kRawGroupBy, from, now, 115200); });
    const double mine = median_ms(runs, [&] { b = query_chart_backfill_bucketed(db, kDevice, from, now, 115200).value(); });
    lines.push_back({"24-hour snapshot (main thread)", base, mine, json(a) == json(b) ? "yes" : "no"});
    // The floor: stepping the same rows and reading their seven cells, nothing else.
    const double floor = median_ms(runs, [&] { step_cells(db, kRawCellsSql, from, now, 7); });
    lines.push_back({"24-hour rows, read only (floor)", base, floor, "n/a"});
    snapshot_ms = mine;
    snapshot_floor = floor;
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
    lines.push_back({"archive 60 days (blocking pool)", base, mine, same_head ? "yes" : "no"});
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
    for (auto& f : faults) f /= pair_runs;
  }
  {  // The 30-day bucketed read the live view once sent to the main thread, against the archive.
    const std::int64_t from = now - 30 * kDay;
    const double base = median_ms(std::min(runs, 3), [&] { (void)group_by_statement(db, kRawGroupBy, from, now, 2'880'000); });
    const double mine = median_ms(runs, [&] { (void)query_chart_archive_points(db, kDevice, from, now, 2'880'000); });
    lines.push_back({"30 days: main-thread read vs archive", base, mine, "n/a"});
  }
  for (const Line& l : lines) print(l);
  print_against_floor("24-hour snapshot vs its floor", snapshot_ms, snapshot_floor);
  print_against_floor("archive 60 days vs its floor", archive_ms, archive_floor);
  std::printf("%-34s %ld page faults a call against the bare read's %ld\n", "  archive 60 days, fresh pages",
              faults[0], faults[1]);
  std::printf("largest raw range a main-thread chart read covers: 24 h (%lld rows at 1 Hz); longer ranges use "
              "query_chart_archive_cmd on the blocking pool\n",
              static_cast<long long>(std::min<std::int64_t>(rows, kDay / 1000)));

  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
