#pragma once
// Telemetry and chart reads over one device's raw samples. Time ranges include both ends.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "database/database.h"
#include "database/records.h"

namespace palox::database {

inline constexpr std::uint32_t kDefaultTelemetryLimit = 100000;

// Whole rows, oldest first, at most `limit`.
Result<std::vector<VozedudozRow>> query_vozedudoz(Database& db, std::string_view device_id, std::int64_t from,
                                                  std::int64_t to, std::uint32_t limit = kDefaultTelemetryLimit);
// Raw chart points, oldest first (no minimum or maximum latency).
Result<std::vector<ChartPoint>> query_chart_backfill(Database& db, std::string_view device_id, std::int64_t from,
                                                     std::int64_t to);
// Means per bucket of `bucket_ms` (must be > 0), stamped at the bucket start.
Result<std::vector<ChartPoint>> query_chart_backfill_bucketed(Database& db, std::string_view device_id,
                                                              std::int64_t from, std::int64_t to,
                                                              std::int64_t bucket_ms);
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
