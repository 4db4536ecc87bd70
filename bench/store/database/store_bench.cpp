// Store benchmarks: the telemetry writer against a bare prepared-statement loop, and
// the chart reads over a month of 1 Hz telemetry.
//   PALOX_BENCH_ROWS   rows of telemetry in the read fixture (default 2592000 = 30 days at 1 Hz)
//   --rows=N           the same on the command line (wins over the variable)
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "store/database/database.h"
#include "store/database/telemetry_queries.h"
#include "store/database/writers.h"

namespace {

using namespace palox::database;
namespace fs = std::filesystem;

// Settled by main before the benchmarks run: read_fixture reads it once to build the store, while
// fixture_end reads it on every call, so a later change would make the queried range disagree with
// the stored rows.
std::int64_t g_rows = 2592000;
constexpr std::int64_t kStart = 1'700'000'000'000;
constexpr std::int64_t kStepMs = 1000;
constexpr std::size_t kBatch = 1000;

fs::path bench_folder() {
  // The static initialiser runs once, so all databases share one folder, which main removes at the
  // end. mkdtemp overwrites the X's in place, hence the mutable string.
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "palox-bench-XXXXXX").string();
    return fs::path(::mkdtemp(pattern.data()));
  }();
  return folder;
}

std::shared_ptr<Database> open_fresh(const std::string& name) {
  const fs::path file = bench_folder() / name;
  fs::remove(file);
  // SQLite keeps the write-ahead log and its shared-memory index beside the database; a leftover
  // log must not be paired with the new, empty file.
  fs::remove(file.string() + "-wal");
  fs::remove(file.string() + "-shm");
  auto db = Database::open_file(file, [](std::string_view) {});
  if (!db) {
    std::cerr << db.error() << "\n";
    std::exit(1);
  }
  return *db;
}

// Values cycle with the index inside the batch: i = 73 gives download 123, latency 38 and 11
// satellites. Full batches of 1000 hold whole cycles, so the pattern runs on unbroken from one to
// the next.
std::vector<VozedudozSample> make_batch(std::int64_t first_ts, std::size_t count) {
  std::vector<VozedudozSample> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto ts = first_ts + static_cast<std::int64_t>(i) * kStepMs;
    out.push_back({.timestamp = ts, .download = 100.0 + static_cast<double>(i % 50), .upload = 12.5,
                   .latency = 25.0 + static_cast<double>(i % 20), .drop_rate = 0.0, .power = 55.0,
                   .satellites = static_cast<std::int64_t>(10 + i % 4), .obstruction = 0.5});
  }
  return out;
}

void BM_TelemetryWriter(benchmark::State& state) {
  auto db = open_fresh("writer.db");
  const auto batch = make_batch(kStart, kBatch);
  for (auto _ : state) {
    auto stored = insert_vozedudoz_samples_batch(*db, "dish", batch);
    if (!stored) state.SkipWithError(stored.error().c_str());
  }
  // Counts samples rather than batches, so 20 iterations report 20,000 items, in the same unit as
  // the bare loop.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBatch));
}
BENCHMARK(BM_TelemetryWriter)->Unit(benchmark::kMillisecond);

// The floor: one prepared statement bound and stepped in a plain loop inside one transaction.
void BM_BarePreparedLoop(benchmark::State& state) {
  auto db = open_fresh("bare.db");
  const auto batch = make_batch(kStart, kBatch);
  db->with_connection([&](Connection& conn) {
    sqlite3* raw = conn.raw();
    sqlite3_stmt* stmt = nullptr;
    // Prepared once, ahead of the timed loop, so parsing and planning stay out of the measurement.
    sqlite3_prepare_v2(raw,
                       "INSERT INTO vozedudoz_samples (timestamp, device_id, session_id, download, upload, latency, "
                       "drop_rate, power, satellites, obstruction, gps_lat, gps_lon, gps_alt) VALUES "
                       "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
                       -1, &stmt, nullptr);
    for (auto _ : state) {
      // One transaction per batch; without it SQLite would commit after every insert, and the
      // commit cost would swamp the binding and stepping.
      sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
      for (const auto& s : batch) {
        sqlite3_bind_int64(stmt, 1, s.timestamp);
        // SQLITE_STATIC lets SQLite skip copying the text, which is sound because a literal
        // outlives the statement.
        sqlite3_bind_text(stmt, 2, "dish", 4, SQLITE_STATIC);
        sqlite3_bind_null(stmt, 3);
        // The dereferences here rely on make_batch filling each of these fields.
        sqlite3_bind_double(stmt, 4, *s.download);
        sqlite3_bind_double(stmt, 5, *s.upload);
        sqlite3_bind_double(stmt, 6, *s.latency);
        sqlite3_bind_double(stmt, 7, *s.drop_rate);
        sqlite3_bind_double(stmt, 8, *s.power);
        sqlite3_bind_int64(stmt, 9, *s.satellites);
        sqlite3_bind_double(stmt, 10, *s.obstruction);
        sqlite3_bind_null(stmt, 11);
        sqlite3_bind_null(stmt, 12);
        sqlite3_bind_null(stmt, 13);
        sqlite3_step(stmt);
        // A stepped statement must be reset before it can be bound again; otherwise the next binds
        // fail with a misuse error.
        sqlite3_reset(stmt);
      }
      sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(stmt);
  });
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBatch));
}
BENCHMARK(BM_BarePreparedLoop)->Unit(benchmark::kMillisecond);

// A month of 1 Hz telemetry (or g_rows samples), built once.
std::shared_ptr<Database> read_fixture() {
  // Built on the first call and then shared. Callers fetch it before their timed loop, so the load
  // is not measured.
  static std::shared_ptr<Database> db = [] {
    auto fresh = open_fresh("chart.db");
    for (std::int64_t done = 0; done < g_rows; done += static_cast<std::int64_t>(kBatch)) {
      // The last batch may be short: 2500 rows load as 1000, 1000 and 500.
      const auto count = static_cast<std::size_t>(std::min<std::int64_t>(kBatch, g_rows - done));
      (void)insert_vozedudoz_samples_batch(*fresh, "dish", make_batch(kStart + done * kStepMs, count));
    }
    return fresh;
  }();
  return db;
}

std::int64_t fixture_end() { return kStart + (g_rows - 1) * kStepMs; }

// Steps of the virtual machine that visited a table or index row, for the last run.
std::int64_t plan_uses_index(Database& db, const std::string& sql) {
  return db.with_connection([&](Connection& conn) -> std::int64_t {
    // EXPLAIN QUERY PLAN describes the plan without running the statement, so the callers' literal
    // bounds need not match stored rows. The result is 1 if an index is used, else 0.
    auto stmt = conn.prepare("EXPLAIN QUERY PLAN " + sql);
    if (!stmt) return 0;
    bool index = false;
    while (stmt->step().value_or(false)) {
      // Column 3 holds the readable detail of a plan step.
      const std::string detail = stmt->text(3).value_or("");
      if (detail.find("USING INDEX") != std::string::npos || detail.find("USING COVERING INDEX") != std::string::npos)
        index = true;
      // A full scan of the samples table settles the answer as 0, even if an earlier step used an
      // index.
      if (detail.find("SCAN vozedudoz_samples") == 0 && detail.find("INDEX") == std::string::npos) return 0;
    }
    return index ? 1 : 0;
  });
}

void BM_BucketedChartMonth(benchmark::State& state) {
  auto db = read_fixture();
  const std::int64_t span = fixture_end() - kStart;
  // Aims at about 500 points: the default span of 2,591,999,000 ms gives buckets of 5,183,999 ms.
  // Adding 1 rounds the width up and keeps it above zero when a single row makes the span 0.
  const std::int64_t bucket = std::max<std::int64_t>(1, span / 500 + 1);
  std::size_t points = 0;
  for (auto _ : state) {
    auto result = query_chart_backfill_bucketed(*db, "dish", kStart, fixture_end(), bucket);
    if (!result) state.SkipWithError(result.error().c_str());
    else points = result->size();
  }
  state.counters["points"] = static_cast<double>(points);
  state.counters["rows_scanned"] = static_cast<double>(g_rows);
  // Runs after the timed loop, and explains the statement spelled out here, so a change to the
  // query function's SQL has to be repeated in this text.
  state.counters["uses_index"] = static_cast<double>(plan_uses_index(
      *db, "SELECT (timestamp / 5000) * 5000 AS b, AVG(download) FROM vozedudoz_samples WHERE device_id = 'dish' "
           "AND timestamp >= 0 AND timestamp <= 1 GROUP BY b"));
}
BENCHMARK(BM_BucketedChartMonth)->Unit(benchmark::kMillisecond);

void BM_RawChartLastHour(benchmark::State& state) {
  auto db = read_fixture();
  // A store shorter than an hour starts at its first sample: with 100 rows, the end less an hour
  // falls before kStart.
  const std::int64_t from = std::max(kStart, fixture_end() - 3'600'000);
  std::size_t rows = 0;
  for (auto _ : state) {
    auto result = query_chart_backfill(*db, "dish", from, fixture_end());
    if (!result) state.SkipWithError(result.error().c_str());
    else rows = result->size();
  }
  // Here the count is of rows returned, unlike the monthly benchmark, which reports the whole
  // store.
  state.counters["rows_scanned"] = static_cast<double>(rows);
  state.counters["uses_index"] = static_cast<double>(plan_uses_index(
      *db, "SELECT timestamp FROM vozedudoz_samples WHERE device_id = 'dish' AND timestamp >= 0 AND timestamp <= 1 "
           "ORDER BY timestamp ASC"));
}
BENCHMARK(BM_RawChartLastHour)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // atoll yields 0 for text that is not a number, and the lower bound turns that into one row.
  if (const char* env = std::getenv("PALOX_BENCH_ROWS")) g_rows = std::max(1LL, std::atoll(env));
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    // Parsed after the variable, so the flag wins. It is kept out of the arguments handed to the
    // benchmark library, which does not know it; the program name at index 0 stays in.
    if (std::strncmp(argv[i], "--rows=", 7) == 0) g_rows = std::max(1LL, std::atoll(argv[i] + 7));
    else rest.push_back(argv[i]);
  }
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, so cleanup cannot change
  // the exit status.
  fs::remove_all(bench_folder(), ec);
  return 0;
}
