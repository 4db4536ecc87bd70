#pragma once
// The steps that write the loop's buffers and roll the stored rows up.
#include <chrono>
#include <vector>

#include "collector/loop_step.h"

namespace palox::collector {

// The page's events about the store: samples cannot be written (and how many wait), and
// writing has resumed (and how many of the waiting were written).
inline constexpr const char* kStoreBlockedEvent = "collector:store-blocked";
inline constexpr const char* kStoreResumedEvent = "collector:store-resumed";

// Why a write failed, as the page names it: "locked", "full" or "failed".
const char* store_failure_reason(std::string_view error);

// Telemetry every ten seconds, pings every minute, both at once when a command asks.
class FlushStep final : public LoopStep {
 public:
  static constexpr auto kSamplePeriod = std::chrono::seconds(10);
  static constexpr auto kPingPeriod = std::chrono::seconds(60);
  // Samples kept for a database that refuses writes, counted back from the newest.
  static constexpr std::int64_t kRetainMs = 3'600'000;
  // How long a flush waits for another program's lock on the database before it keeps its
  // rows for the next one: long enough for a short write of that program, short beside the period.
  static constexpr auto kLockWait = std::chrono::milliseconds(250);

  FlushStep(StepContext& context, Instant start) : context_(context), samples_at_(start), pings_at_(start) {}
  std::optional<Instant> next_due() const override;
  bool due(const Tick& tick) override;
  void run(const Tick& tick) override;

  // One write of each buffer, outside the schedule (the roll-ups want their rows stored).
  void flush_samples();
  void flush_pings();

 private:
  void put_back_failed(std::vector<VozedudozSample> samples, std::vector<RouterSnapshotRow> snapshots,
                       std::vector<RouterMetricRow> metrics, std::vector<PingSample> pings);
  // After a write of samples on the worker: `failure` when it failed, else how many it wrote.
  void note_store_outcome(const std::optional<std::string>& failure, std::size_t written);
  std::size_t samples_waiting() const;

  StepContext& context_;
  Instant samples_at_, pings_at_;  // the last flush of each
};

// The five-minute and hourly aggregates, each after a flush of the rows of its bucket.
class RollupStep final : public LoopStep {
 public:
  static constexpr auto kFiveMinutes = std::chrono::seconds(300);
  static constexpr auto kHour = std::chrono::seconds(3600);

  RollupStep(StepContext& context, FlushStep& flushes, Instant start)
      : context_(context), flushes_(flushes), five_minute_at_(start), hourly_at_(start) {}
  std::optional<Instant> next_due() const override;
  bool due(const Tick& tick) override;
  void run(const Tick& tick) override;

 private:
  void five_minute_rollup();
  void hourly_rollup();

  StepContext& context_;
  FlushStep& flushes_;
  Instant five_minute_at_, hourly_at_;
};

}  // namespace palox::collector
