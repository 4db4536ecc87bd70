#pragma once
// The collector's store operations on the process-wide database connection.
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "collector/ports.h"

namespace palox::database {
class Connection;
class Database;
}

namespace palox::collector {

// Roll-up rows as the roll-up statement's SELECT gives them, each value of the type SQLite
// answered, so that inserting them stores what the statement itself would have stored.
struct RollupRows {
  using Value = std::variant<std::monostate, std::int64_t, double, std::string>;
  std::vector<std::vector<Value>> rows;
};

// The backfill's form of the five-minute and hourly telemetry roll-ups over [from, to) of one
// terminal: read on any connection (a reader of its own, without the store's lock), then
// inserted through the store's lock in one short transaction, skipping buckets that exist.
// Insert answers the rows inserted. Errors are the database's own text.
Result<RollupRows> read_5min_rollup(database::Connection& conn, std::string_view device_id, std::int64_t from,
                                    std::int64_t to);
Result<RollupRows> read_hourly_rollup(database::Connection& conn, std::string_view device_id, std::int64_t from,
                                      std::int64_t to);
Result<std::int64_t> insert_5min_rollup(database::Database& db, const RollupRows& rows);
Result<std::int64_t> insert_hourly_rollup(database::Database& db, const RollupRows& rows);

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
