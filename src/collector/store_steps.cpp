/*
 * Moves the loop's buffered rows into the store and builds the five-minute and hourly aggregates
 * from them. FlushStep takes rows out of the shared buffers and posts the write to the worker;
 * rows that cannot be written go back for a later flush. One in-flight flag for telemetry and
 * router rows and one for pings hold off the next flush until the job is done. RollupStep flushes
 * first and posts its aggregation afterwards, relying on the worker's job order. Jobs hold `this`
 * or a reference to the store, so both must outlive them.
 */
#include "collector/store_steps.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "collector/collector_events.h"
#include "collector/text_format.h"
#include "store/database/database.h"

namespace palox::collector {

// The lock texts are tested first, so an error naming both reasons is "locked". The search is
// case-sensitive; "database or disk is full" gives "full".
const char* store_failure_reason(std::string_view error) {
  // SQLite's texts for SQLITE_BUSY/SQLITE_LOCKED and SQLITE_FULL.
  if (error.find("locked") != std::string_view::npos || error.find("busy") != std::string_view::npos) return "locked";
  if (error.find("full") != std::string_view::npos) return "full";
  return "failed";
}

// Counts telemetry and pings, not router rows. Rows a flush has taken are out of the buffers and
// count again once they are put back.
std::size_t FlushStep::samples_waiting() const {
  const LoopBuffers& buffers = *context_.buffers;
  std::lock_guard lock(buffers.pings->mutex);
  return buffers.samples.size() + buffers.pings->samples.size();
}

// Telemetry and ping writes share store_blocked, so the first success of either ends the blocked
// state. `written` is the size of the batch just written, and is ignored on failure.
void FlushStep::note_store_outcome(const std::optional<std::string>& failure, std::size_t written) {
  FlushProgress& progress = *context_.progress;
  if (failure) {
    // Told at each failed flush, so that the page's count of waiting samples stays current.
    const std::size_t waiting = samples_waiting();
    // The flag is set after this test, so the log gets one line per blocked spell.
    if (!progress.store_blocked)
      context_.log(fmt("[Collector] Samples cannot be written ({} waiting): {}", waiting, *failure));
    progress.store_blocked = true;
    emit_collector_event(context_.state(), kStoreBlockedEvent,
                         nlohmann::json{{"reason", store_failure_reason(*failure)}, {"waiting", waiting}}.dump());
    return;
  }
  if (!progress.store_blocked) return;
  progress.store_blocked = false;
  context_.log(fmt("[Collector] Writing resumed: {} waiting sample(s) written", written));
  emit_collector_event(context_.state(), kStoreResumedEvent, nlohmann::json{{"written", written}}.dump());
}

// The earlier of the two deadlines: with both last flushes at 0 s it is 10 s, for the samples.
std::optional<Instant> FlushStep::next_due() const {
  return std::min(samples_at_ + kSamplePeriod, pings_at_ + kPingPeriod);
}

bool FlushStep::due(const Tick& tick) {
  return tick.flush_now || reached(tick, samples_at_, kSamplePeriod) || reached(tick, pings_at_, kPingPeriod);
}

// Each half tests its own period again, because due() is true when just one of them has passed.
// The time is set before the flush, so a flush that returns early waits for the next period or
// command.
void FlushStep::run(const Tick& tick) {
  if (tick.flush_now || reached(tick, samples_at_, kSamplePeriod)) {
    samples_at_ = tick.now;
    flush_samples();
  }
  if (tick.flush_now || reached(tick, pings_at_, kPingPeriod)) {
    pings_at_ = tick.now;
    flush_pings();
  }
}

void FlushStep::flush_samples() {
  LoopBuffers& buffers = *context_.buffers;
  // A flush still out (a locked database) keeps the rows buffered for the next one.
  if (context_.progress->in_flight.load()) return;
  // The buffers are emptied here, so an early return below with rows in hand has to put them back,
  // or they are lost.
  auto telemetry = buffers.samples.take();
  auto snapshots = buffers.router_snapshots.take();
  auto metrics = buffers.router_metrics.take();
  // A store not ready yet: the rows stay buffered, within the hour kept, for a later flush.
  if (!context_.store().ready())
    return put_back_failed(std::move(telemetry), std::move(snapshots), std::move(metrics), {});
  const std::string device = context_.state().device_id.get();
  const auto session = context_.state().session_id.get();
  // Rows taken before the terminal's id is known wait for it (within the hour kept), then are
  // written under it.
  if (device.empty()) return put_back_failed(std::move(telemetry), std::move(snapshots), std::move(metrics), {});
  if (telemetry.empty() && snapshots.empty() && metrics.empty()) return;
  // Set before post(): the job clears the flag at its end and could otherwise finish first,
  // leaving it set for good.
  context_.progress->in_flight = true;
  context_.worker.post([this, progress = context_.progress, &store = context_.store(), log = context_.deps.log, device,
                        session, telemetry = std::move(telemetry), snapshots = std::move(snapshots),
                        metrics = std::move(metrics)]() mutable {
    // The rows are kept for the next flush, so a lock is not waited out: the page hears of it at once.
    const database::LockWait wait(database::SteadyClock::now(), kLockWait);
    // The three writes are independent, and a failure in one leaves the others to run. Router rows
    // that failed are gathered here and put back together at the end.
    std::vector<RouterSnapshotRow> keep_snapshots;
    std::vector<RouterMetricRow> keep_metrics;
    if (const std::size_t sample_count = telemetry.size(); sample_count > 0) {
      if (auto written = store.insert_samples(device, telemetry); written) {
        progress->rows_written += sample_count;
        // exchange() returns the old value, so this line is logged at the first successful write
        // and not again.
        if (!progress->recording_logged.exchange(true))
          log(fmt("[Collector] Recording to {} \u2014 {} sample(s) written", device, sample_count));
        note_store_outcome(std::nullopt, sample_count);
      } else {
        log(fmt("[Collector] Vozedudoz flush failed: {} ({} sample(s) kept for the next flush)", written.error(),
                sample_count));
        // Put back before the outcome is noted: note_store_outcome() counts the buffers, and these
        // rows belong in that count.
        put_back_failed(std::move(telemetry), {}, {}, {});
        note_store_outcome(written.error(), sample_count);
      }
    }
    if (!snapshots.empty()) {
      // A failed router write is logged and its rows kept, but store_blocked and the page's events
      // follow samples and pings alone.
      if (auto written = store.insert_router_snapshots(session, device, snapshots); !written) {
        log(fmt("[Collector] Router snapshot flush failed: {}", written.error()));
        keep_snapshots = std::move(snapshots);
      }
    }
    if (!metrics.empty()) {
      if (auto written = store.insert_router_metrics(device, metrics); !written) {
        log(fmt("[Collector] Router metrics flush failed: {}", written.error()));
        keep_metrics = std::move(metrics);
      }
    }
    put_back_failed({}, std::move(keep_snapshots), std::move(keep_metrics), {});
    // Cleared last, when the failed rows are back in the buffers, so that the next flush takes
    // them along.
    progress->in_flight = false;
  });
}

// Called from the flushes and from their jobs on the worker. Empty vectors are skipped, so callers
// pass {} for the kinds they do not return. Trimming follows the put-back, so it covers the
// returned rows too.
void FlushStep::put_back_failed(std::vector<VozedudozSample> samples, std::vector<RouterSnapshotRow> snapshots,
                                std::vector<RouterMetricRow> metrics, std::vector<PingSample> pings) {
  LoopBuffers& buffers = *context_.buffers;
  // Kept only for an hour back from now; a batch that failed is written with the next flush.
  const std::int64_t oldest = context_.clock().now_ms() - kRetainMs;
  if (!samples.empty()) {
    buffers.samples.put_back(std::move(samples));
    if (const std::size_t dropped = buffers.samples.drop_older_than(oldest))
      context_.log(fmt("[Collector] Vozedudoz buffer holds over an hour: {} oldest sample(s) dropped", dropped));
  }
  if (!snapshots.empty()) {
    buffers.router_snapshots.put_back(std::move(snapshots));
    buffers.router_snapshots.drop_older_than(oldest);
  }
  if (!metrics.empty()) {
    buffers.router_metrics.put_back(std::move(metrics));
    buffers.router_metrics.drop_older_than(oldest);
  }
  if (!pings.empty()) {
    buffers.put_back_pings(std::move(pings));
    std::lock_guard lock(buffers.pings->mutex);
    // With now at 10,000,000 ms `oldest` is 6,400,000: a ping at 6,399,999 goes, one at 6,400,000
    // stays.
    if (const std::size_t dropped = std::erase_if(buffers.pings->samples,
                                                  [oldest](const PingSample& p) { return p.timestamp < oldest; }))
      context_.log(fmt("[Collector] Ping buffer holds over an hour: {} oldest sample(s) dropped", dropped));
  }
}

// Works like flush_samples() but with its own flag, so a telemetry write still out does not keep
// the pings from being posted.
void FlushStep::flush_pings() {
  if (context_.progress->ping_flush_in_flight.load()) return;
  auto samples = context_.buffers->take_pings();
  if (samples.empty()) return;
  const std::string device = context_.state().device_id.get();
  if (device.empty() || !context_.store().ready()) return put_back_failed({}, {}, {}, std::move(samples));
  context_.progress->ping_flush_in_flight = true;
  context_.worker.post([this, progress = context_.progress, &store = context_.store(), log = context_.deps.log, device,
                        samples = std::move(samples)]() mutable {
    const database::LockWait wait(database::SteadyClock::now(), kLockWait);
    // Read before the move below, since note_store_outcome() needs the count after `samples` has
    // been handed back.
    const std::size_t count = samples.size();
    if (auto written = store.insert_pings(device, samples); !written) {
      log(fmt("[Collector] Ping flush failed: {} ({} sample(s) kept for the next flush)", written.error(),
              samples.size()));
      put_back_failed({}, {}, {}, std::move(samples));
      note_store_outcome(written.error(), count);
    } else {
      note_store_outcome(std::nullopt, count);
    }
    progress->ping_flush_in_flight = false;
  });
}

std::optional<Instant> RollupStep::next_due() const {
  return std::min(five_minute_at_ + kFiveMinutes, hourly_at_ + kHour);
}

bool RollupStep::due(const Tick& tick) {
  return reached(tick, five_minute_at_, kFiveMinutes) || reached(tick, hourly_at_, kHour);
}

// When both are due, the five-minute roll-up is posted before the hourly one.
void RollupStep::run(const Tick& tick) {
  if (reached(tick, five_minute_at_, kFiveMinutes)) {
    five_minute_at_ = tick.now;
    five_minute_rollup();
  }
  if (reached(tick, hourly_at_, kHour)) {
    hourly_at_ = tick.now;
    hourly_rollup();
  }
}

void RollupStep::five_minute_rollup() {
  const std::string device = context_.state().device_id.get();
  // A round skipped here is not tried again before the next period, as run() has already moved the
  // time on.
  if (device.empty() || !context_.store().ready()) return;
  // A bucket is aggregated once; its last samples must be in the table first (the worker
  // runs the jobs in order).
  flushes_.flush_samples();
  // Integer division rounds down to a five-minute boundary: now = 1,000,000 gives b = 900,000 and
  // the bucket from 600,000 to 900,000, the last full one. Computed before posting, so a wait in
  // the worker's queue cannot shift it.
  const std::int64_t b = context_.clock().now_ms() / 300'000 * 300'000;
  context_.worker.post([&store = context_.store(), log = context_.deps.log, device, b] {
    if (auto done = store.aggregate_5min(device, b - 300'000, b); !done)
      log(fmt("[Collector] 5-min aggregation failed: {}", done.error()));
  });
}

void RollupStep::hourly_rollup() {
  const std::string device = context_.state().device_id.get();
  if (device.empty() || !context_.store().ready()) return;
  flushes_.flush_samples();
  flushes_.flush_pings();
  const std::int64_t now = context_.clock().now_ms();
  context_.worker.post([&store = context_.store(), log = context_.deps.log, device, now] {
    // now = 10,000,000 gives h = 7,200,000 and from = 3,600,000, the last full hour at the time of
    // posting.
    const std::int64_t h = now / 3'600'000 * 3'600'000;
    const std::int64_t from = h - 3'600'000;
    if (auto inserted = store.aggregate_hourly_telemetry(device, from, h); !inserted) {
      log(fmt("[Collector] Hourly telemetry aggregation failed: {}", inserted.error()));
    } else if (*inserted > 0) {
      // The p95 step runs when the aggregation inserted rows; after a failure or an insert of none
      // it is skipped. Pings and pruning below run in either case.
      if (auto p95 = store.fill_hourly_p95(device, from, h); !p95)
        log(fmt("[Collector] Hourly telemetry aggregation failed: {}", p95.error()));
    }
    if (auto pings = store.aggregate_hourly_pings(device, from, h); !pings)
      log(fmt("[Collector] Hourly ping aggregation failed: {}", pings.error()));
    // The cut-off lies 48 hours (48 * 3,600,000 ms) before `now`, not before the hour boundary h.
    if (auto pruned = store.prune_router_metrics(now - 172'800'000); !pruned)
      log(fmt("[Collector] Router metrics prune failed: {}", pruned.error()));
  });
}

}  // namespace palox::collector
