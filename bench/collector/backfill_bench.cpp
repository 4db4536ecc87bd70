// The aggregate backfill over N days of 1 Hz telemetry in a database file: its time, and
// the longest time a collector flush (10 samples, its own commit included) and the bare
// database lock wait meanwhile.
// `wait_vs_flush` sets the longest flush against a flush on the idle store of the same run
// (startup_backfill_bench prints the goals on the archive benchmark's 60-day store).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <sqlite3.h>
#include <cstdio>
#include <cstdlib>

#include "collector/aggregate_backfill.h"
#include "store/database/database.h"
#include "store/database/writers.h"

namespace palox::collector {
namespace {

using Clock = std::chrono::steady_clock;
// Each pass builds a fresh store of made-up samples with the benchmark clock stopped, then times a
// single call of run_aggregate_backfill on it. Short flushes before the call give the idle figure;
// during it a second thread keeps taking the lock and flushing on the same database. That thread
// is stopped and joined before its maxima go into the counters, so only the done flag has to be
// atomic.
constexpr std::int64_t kNow = 1'700'000'000'000;

std::vector<database::VozedudozSample> ten_samples(std::int64_t t) {
  std::vector<database::VozedudozSample> out(10);
  for (int i = 0; i < 10; ++i) {
    out[i].timestamp = t + i;
    out[i].download = 100;
    out[i].upload = 10;
    out[i].latency = 30;
    out[i].drop_rate = 0;
  }
  return out;
}

// The clock starts before the ten rows are built, so building them counts towards the flush.
double flush_ms(database::Database& db, std::int64_t t) {
  const auto start = Clock::now();
  auto samples = ten_samples(t);
  (void)database::insert_vozedudoz_samples_batch(db, "probe", samples);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_BackfillDaysOf1Hz(benchmark::State& bench) {
  const std::int64_t days = bench.range(0);
  const auto dir = std::filesystem::temp_directory_path() / ("backfill-bench-" + std::to_string(::getpid()));
  for (auto _ : bench) {
    bench.PauseTiming();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto db = *database::Database::open_file(dir / "palox.db", [](std::string_view) {});
    // One day gives 86,400 rows, all written by the insert after the loop; 30 days give 2,592,000,
    // which is 25 full chunks and a last one of 92,000.
    const std::int64_t first = kNow - days * 86'400'000;
    std::vector<database::VozedudozSample> chunk;
    for (std::int64_t t = first; t < kNow; t += 1000) {
      database::VozedudozSample s;
      s.timestamp = t;
      s.download = 100 + static_cast<double>(t % 50);
      s.upload = 10;
      s.latency = 20 + static_cast<double>(t / 1000 % 40);
      s.drop_rate = 0;
      s.power = 40;
      chunk.push_back(s);
      if (chunk.size() == 100'000) {
        (void)database::insert_vozedudoz_samples_batch(*db, "ut-bench", chunk);
        chunk.clear();
      }
    }
    (void)database::insert_vozedudoz_samples_batch(*db, "ut-bench", chunk);
    double idle = 0;
    // These rows lie between kNow and kNow + 1909 ms. The largest of the 20 times is kept because
    // it is set against a largest time later.
    for (int i = 0; i < 20; ++i) idle = std::max(idle, flush_ms(*db, kNow + i * 100));

    std::atomic<bool> done{false};
    double worst = 0, worst_lock = 0;
    std::thread probe([&] {
      // Starting beyond the last idle row keeps the probe from writing a timestamp twice.
      std::int64_t t = kNow + 10'000;
      while (!done.load()) {
        const auto asked = Clock::now();
        // The empty callback does no work under the lock, so the time measured is the wait to get
        // it.
        db->with_connection([](database::Connection&) {});
        worst_lock = std::max(worst_lock, std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        worst = std::max(worst, flush_ms(*db, t));
        t += 100;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    if (std::getenv("PALOX_BENCH_TRACE"))
      db->with_connection([](database::Connection& conn) {
        sqlite3_trace_v2(conn.raw(), SQLITE_TRACE_PROFILE, [](unsigned, void*, void* stmt, void* ns) -> int {
          const auto t = *static_cast<sqlite3_int64*>(ns);
          // SQLite reports the time in nanoseconds, so only statements above 30 ms are printed;
          // 45,000,000 comes out as 45 ms.
          if (t > 30'000'000) std::fprintf(stderr, "%lld ms: %s\n", t / 1'000'000, sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
          return 0;
        }, nullptr);
      });
    bench.ResumeTiming();
    const BackfillOutcome outcome = run_aggregate_backfill(*db, kNow, [](std::string_view) {});
    // Stopping the clock first leaves the probe's last flush and sleep out of the backfill's time.
    bench.PauseTiming();
    done = true;
    probe.join();
    bench.counters["hourly_rows"] = static_cast<double>(outcome.hourly);
    bench.counters["p95_filled"] = static_cast<double>(outcome.p95_filled);
    bench.counters["max_flush_wait_ms"] = worst;
    bench.counters["max_lock_wait_ms"] = worst_lock;  // the lock alone, without the flush's own commit
    bench.counters["idle_flush_ms"] = idle;
    bench.counters["wait_vs_flush"] = idle > 0 ? worst / idle : 0;
    db.reset();
    std::filesystem::remove_all(dir);
    // The clock must be running again when the loop comes round, since the next step, or the
    // loop's end, pauses it.
    bench.ResumeTiming();
  }
}
BENCHMARK(BM_BackfillDaysOf1Hz)->Arg(1)->Arg(30)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palox::collector

BENCHMARK_MAIN();
