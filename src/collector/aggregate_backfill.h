#pragma once
// Rebuilds the five-minute and hourly aggregates (with the hourly p95 latency) that were
// missed while no collector ran, from a high-water mark kept in app_meta. Runs beside the
// loop, an hour of raw rows at a time: it reads them on a connection of its own, without the
// database lock, and takes the lock only to insert the few rows it built, so the loop's writes
// are never held up by its reads.
#include <cstdint>
#include <functional>
#include <memory>

#include "utils/log.h"

namespace palox::database {
class Database;
}

namespace palox::collector {

struct BackfillOutcome {
  std::int64_t five_minute = 0, hourly = 0, p95_filled = 0;
  bool p95_capped = false;  // the sweep stopped at its row limit
};

inline constexpr std::int64_t kP95SweepLimit = 10'000;

// One run at wall time now_ms. A failure is logged as "[Collector] Aggregate backfill failed: …".
// `after_read` runs after each read of raw rows, before what it built is written (tests).
BackfillOutcome run_aggregate_backfill(database::Database& db, std::int64_t now_ms, const utils::LogSink& log,
                                       std::int64_t sweep_limit = kP95SweepLimit,
                                       const std::function<void()>& after_read = {});

// Waits up to 30 s for the database to open, then runs once; silent when it never opens.
void run_aggregate_backfill_when_open(const std::function<std::shared_ptr<database::Database>()>& database,
                                      const std::function<std::int64_t()>& now_ms, const utils::LogSink& log);

}  // namespace palox::collector
