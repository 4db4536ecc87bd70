#pragma once
// The collector's store operations on the process-wide database connection.
#include <filesystem>
#include <memory>

#include "collector/ports.h"

namespace palox::database {
class Database;
}

namespace palox::collector {

// The hourly telemetry roll-up over [from, to) of one terminal, skipping hours that exist;
// answers the rows inserted. The error is the database's own text.
Result<std::int64_t> insert_hourly_rollup(database::Database& db, std::string_view device_id, std::int64_t from,
                                          std::int64_t to);

class DatabaseStore final : public CollectorStore {
 public:
  // The process-wide handle, looked up at every use (not ready until it is open).
  DatabaseStore() = default;
  // A fixed database (tests, tools).
  explicit DatabaseStore(std::shared_ptr<database::Database> db) : fixed_(std::move(db)) {}

  bool ready() override;
  Status insert_samples(std::string_view device_id, std::span<const VozedudozSample> samples) override;
  Status insert_pings(std::string_view device_id, std::span<const PingSample> samples) override;
  Status insert_router_snapshots(const std::optional<std::string>& session_id, std::string_view device_id,
                                 std::span<const RouterSnapshotRow> rows) override;
  Status insert_router_metrics(std::string_view device_id, std::span<const RouterMetricRow> rows) override;
  Status insert_connection_event(std::string_view device_id, std::int64_t timestamp, std::string_view event_type,
                                 const std::optional<std::string>& cause) override;
  Status insert_firmware_event(std::string_view device_id, std::int64_t timestamp, std::string_view firmware,
                               std::string_view previous) override;
  Result<std::optional<std::int64_t>> newest_sample_time(std::string_view device_id) override;
  Result<std::int64_t> aggregate_5min(std::string_view device_id, std::int64_t from, std::int64_t to) override;
  Result<std::int64_t> aggregate_hourly_telemetry(std::string_view device_id, std::int64_t from,
                                                  std::int64_t to) override;
  Status fill_hourly_p95(std::string_view device_id, std::int64_t from, std::int64_t to) override;
  Result<std::int64_t> aggregate_hourly_pings(std::string_view device_id, std::int64_t from,
                                              std::int64_t to) override;
  Status prune_router_metrics(std::int64_t before_ms) override;
  Result<bool> insert_speed_test_result(std::string_view device_id, const database::SpeedTestResult& result) override;
  Status insert_weather_snapshot(std::string_view device_id, std::int64_t timestamp,
                                 std::string_view weather_json) override;
  Result<std::optional<std::int64_t>> latest_obstruction_snapshot_time(std::string_view device_id) override;
  Status insert_obstruction_snapshot(const ObstructionSnapshotRow& row) override;
  std::optional<std::uint64_t> size_bytes() override;

 // The handle, or none while the database is not open.
  std::shared_ptr<database::Database> database() { return db(); }

 private:
  std::shared_ptr<database::Database> db();
  std::shared_ptr<database::Database> fixed_;
};

}  // namespace palox::collector
