// The program's start on a store of N days of 1 Hz telemetry (the archive benchmark's store: raw
// rows and their five-minute roll-ups, no hourly roll-ups and no backfill mark, so the roll-up
// backfill walks the whole history), reopened as at a restart: the roll-up backfill and, beside
// it as at every start, the retention pass at the default 14 days (which on a first start deletes
// the older weeks). Meanwhile a 500-row telemetry write, the size of the front end's batch insert,
// is issued every 50 ms; the slowest of them is set against the slowest of the same writes on
// the idle store in the same run, and the longest wait for the store's lock against it as well.
// The goal, no write held up more than 100 ms, is 5 × that slowest idle write here (15-20 ms).
//   startup_backfill_bench [--days=N] [--idle=N] [--retention=DAYS]
//   (default 60 days = 5,184,000 rows; 100 idle writes before the start-up work and 100 after it;
//   retention 14 days, 0 leaves the pass out)
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "collector/aggregate_backfill.h"
#include "store/database/database.h"
#include "store/database/retention.h"
#include "store/database/writers.h"
#include "support/telemetry_store.h"

namespace {

using namespace palox;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::must;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Write {
  double lock_ms;  // waiting for the store's lock alone
  double write_ms;  // the whole write, its own commit included
};

// One 500-row batch after the store's newest sample, as the collector's flush or the front
// end's batch insert writes it, after a bare take of the store's lock.
Write write_batch(database::Database& db, std::int64_t& t) {
  std::vector<database::VozedudozSample> rows(500);
  for (auto& s : rows) {
    s.timestamp = t;
    t += 1000;
    s.download = 120;
    s.upload = 12;
    s.latency = 31;
    s.drop_rate = 0;
    s.power = 45;
  }
  const auto asked = Clock::now();
  db.with_connection([](database::Connection&) {});
  const double lock = ms_since(asked);
  const auto start = Clock::now();
  must(database::insert_vozedudoz_samples_batch(db, bench::kStoreDevice, rows).has_value(), "write");
  return {lock, ms_since(start)};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t days = 60;
  int idle_count = 100;
  int retention_days = 14;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--days=", 7) == 0) days = std::max(1LL, std::atoll(argv[i] + 7));
    if (std::strncmp(argv[i], "--idle=", 7) == 0) idle_count = std::max(1, std::atoi(argv[i] + 7));
    if (std::strncmp(argv[i], "--retention=", 12) == 0) retention_days = std::atoi(argv[i] + 12);
  }
  std::string pattern = (fs::temp_directory_path() / "palox-startup-backfill-XXXXXX").string();
  const fs::path folder = ::mkdtemp(pattern.data());
  const std::int64_t rows = days * bench::kDay / 1000;
  {
    auto built = database::Database::open_file(folder / "palox.db", [](std::string_view) {});
    must(built.has_value(), built ? "" : built.error());
    const auto t0 = Clock::now();
    bench::fill_telemetry_store(**built, rows);
    std::printf("store: %lld raw rows (%lld days at 1 Hz) with five-minute roll-ups, built in %.1f s\n",
                static_cast<long long>(rows), static_cast<long long>(days), ms_since(t0) / 1000);
  }
  // A restart: a new connection with a cold cache over the same file, whose pages the system
  // no longer holds either (a store read last a day ago).
  for (const char* name : {"palox.db", "palox.db-wal"}) {
    const int fd = ::open((folder / name).c_str(), O_RDONLY);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
  auto opened = database::Database::open_file(folder / "palox.db", [](std::string_view) {});
  must(opened.has_value(), opened ? "" : opened.error());
  database::Database& db = **opened;
  const std::int64_t now = bench::kStoreStart + rows * 1000 + 60'000;
  std::int64_t t = now;

  // The idle store's writes, half before the start-up work and half after it, as far apart as
  // those during it: the machine's own noise (a checkpoint, another program's disk use).
  std::vector<Write> idle;
  auto write_idle = [&] {
    for (int i = 0; i < idle_count; ++i) {
      idle.push_back(write_batch(db, t));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  };
  write_idle();

  std::atomic<bool> done{false};
  std::vector<Write> during;
  std::thread writer([&] {
    while (!done.load()) {
      during.push_back(write_batch(db, t));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  if (std::getenv("PALOX_BENCH_TRACE"))
    db.with_connection([](database::Connection& conn) {
      sqlite3_trace_v2(conn.raw(), SQLITE_TRACE_PROFILE, [](unsigned, void*, void* stmt, void* ns) -> int {
        const auto took = *static_cast<sqlite3_int64*>(ns);
        if (took > 5'000'000)
          std::fprintf(stderr, "%lld ms: %.80s\n", took / 1'000'000, sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
        return 0;
      }, nullptr);
    });
  std::thread retention([&] {
    if (retention_days <= 0) return;
    const auto r0 = Clock::now();
    auto deleted = database::apply_retention_at(db, retention_days, now);
    must(deleted.has_value(), deleted ? "" : deleted.error());
    std::printf("retention at %d days: %lld rows deleted in %.1f s\n", retention_days, static_cast<long long>(*deleted),
                ms_since(r0) / 1000);
  });
  const auto t0 = Clock::now();
  const collector::BackfillOutcome outcome = collector::run_aggregate_backfill(db, now, [](std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  });
  const double backfill_ms = ms_since(t0);
  retention.join();
  done = true;
  writer.join();
  write_idle();

  // A write as its caller sees it: the wait for the lock and the write itself.
  auto pick = [](const std::vector<Write>& v, bool whole) {
    std::vector<double> out;
    for (const Write& w : v) out.push_back(whole ? w.lock_ms + w.write_ms : w.lock_ms);
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto idle_writes = pick(idle, true), during_writes = pick(during, true);
  const auto during_locks = pick(during, false);
  auto slowest = [](const std::vector<double>& v) { return v.empty() ? 0.0 : v.back(); };
  std::printf("backfill: %.1f s, restored %lld five-minute and %lld hourly bucket(s), %lld p95 filled\n",
              backfill_ms / 1000, static_cast<long long>(outcome.five_minute), static_cast<long long>(outcome.hourly),
              static_cast<long long>(outcome.p95_filled));
  std::printf("500-row write on the idle store: median %.2f ms, slowest of %zu %.2f ms\n", median(idle_writes),
              idle_writes.size(), slowest(idle_writes));
  std::printf("500-row write during the start-up work: median %.2f ms, slowest of %zu %.2f ms\n", median(during_writes),
              during_writes.size(), slowest(during_writes));
  // The slowest write holds the machine's noise as well as the start-up work's share.
  const double write_ratio = slowest(during_writes) / std::max(slowest(idle_writes), 1e-6);
  std::printf("%-40s %8.2f ms against the idle store's slowest %8.2f ms: ratio %5.2f  goal <= 5.00: %s\n",
              "slowest write during the start-up work", slowest(during_writes), slowest(idle_writes), write_ratio,
              write_ratio <= 5.0 ? "met" : "MISSED");
  // The start-up work's own share: the longest a write waited for the lock, against the slowest
  // the same write took on the idle store (the machine's noise).
  const double lock_ratio = slowest(during_locks) / std::max(slowest(idle_writes), 1e-6);
  std::printf("%-40s %8.2f ms against the idle store's slowest %8.2f ms: ratio %5.2f  goal <= 5.00: %s\n",
              "longest wait for the lock meanwhile", slowest(during_locks), slowest(idle_writes), lock_ratio,
              lock_ratio <= 5.0 ? "met" : "MISSED");

  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
