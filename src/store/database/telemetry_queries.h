#pragma once
// Telemetry and chart reads over one device's raw samples. Time ranges include both ends.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/database/database.h"
#include "store/database/records.h"

namespace palox::database {

inline constexpr std::uint32_t kDefaultTelemetryLimit = 100000;

// Whole rows, oldest first, at most `limit`.
Result<std::vector<VozedudozRow>> query_vozedudoz(Database& db, std::string_view device_id, std::int64_t from,
                                                  std::int64_t to, std::uint32_t limit = kDefaultTelemetryLimit);
// Raw chart points, oldest first (no minimum or maximum latency).
Result<std::vector<ChartPoint>> query_chart_backfill(Database& db, std::string_view device_id, std::int64_t from,
                                                     std::int64_t to);
// Means per bucket of `bucket_ms` (must be > 0), stamped at the bucket start, with the bucket's
// lowest and highest latency.
Result<std::vector<ChartPoint>> query_chart_backfill_bucketed(Database& db, std::string_view device_id,
                                                              std::int64_t from, std::int64_t to,
                                                              std::int64_t bucket_ms);
// The same two reads on a connection already held (for reads that join several statements).
Result<std::vector<ChartPoint>> query_chart_backfill_on(Connection& conn, std::string_view device_id,
                                                        std::int64_t from, std::int64_t to);
Result<std::vector<ChartPoint>> query_chart_backfill_bucketed_on(Connection& conn, std::string_view device_id,
                                                                 std::int64_t from, std::int64_t to,
                                                                 std::int64_t bucket_ms);

// Sums of one bucket's values, member by member (nulls left out), in the order they are added,
// so the means equal SQL's AVG over rows visited in the same order.
class ChartBucketSum {
 public:
  explicit ChartBucketSum(std::int64_t timestamp) : timestamp_(timestamp) {}
  std::int64_t timestamp() const { return timestamp_; }
  // One row: its six values and its lowest and highest latency.
  void add(const ChartPoint& row);
  ChartPoint mean() const;

 private:
  struct Mean {
    double sum = 0;
    std::int64_t count = 0;
    void add(const std::optional<double>& v) {
      if (v) {
        sum += *v;
        ++count;
      }
    }
    std::optional<double> value() const {
      if (count == 0) return std::nullopt;
      return sum / static_cast<double>(count);
    }
  };
  std::int64_t timestamp_;
  Mean download_, upload_, latency_, drop_rate_, power_, satellites_;
  std::optional<double> latency_min_, latency_max_;
};
// Oldest and newest timestamp of the device; 0 and 0 without rows.
Result<std::pair<std::int64_t, std::int64_t>> query_vozedudoz_bounds(Database& db, std::string_view device_id);

// Why a bucket width is refused, or nothing when it is usable.
std::optional<std::string> bucket_width_fault(std::int64_t bucket_ms);

// Row readers shared with the archive and session reads.
// 7 columns: timestamp, download, upload, latency, drop rate, power, satellites (integer or null).
Result<ChartPoint> read_raw_chart_point(const Statement& stmt);
// 9 columns: bucket time, six means, lowest and highest latency.
Result<ChartPoint> read_aggregate_chart_point(const Statement& stmt);

}  // namespace palox::database
