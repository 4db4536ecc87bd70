#pragma once
// The writers that put collected data into the store. Each batch goes in one
// transaction: either every row of it is stored or, on an error, none.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "store/database/database.h"
#include "store/database/records.h"

namespace palox::database {

// Every row gets `device_id`. An empty list answers 0 without touching the database.
Result<std::size_t> insert_vozedudoz_samples_batch(Database& db, std::string_view device_id,
                                                   std::span<const VozedudozSample> samples);
Result<std::size_t> insert_ping_samples_batch(Database& db, std::string_view device_id,
                                              std::span<const PingSample> samples);
// Every row gets the batch's session (or none) and device.
Result<std::size_t> insert_router_snapshots_batch(Database& db, const std::optional<std::string>& session_id,
                                                  std::string_view device_id,
                                                  std::span<const RouterSnapshotRow> rows);
Result<std::size_t> insert_router_metrics_batch(Database& db, std::string_view device_id,
                                                std::span<const RouterMetricRow> rows);

// `event_type` is "offline" (cause "probe_timeout") or "online" (no cause); the source is "collector".
Status insert_connection_event(Database& db, std::string_view device_id, std::int64_t timestamp,
                               std::string_view event_type, const std::optional<std::string>& cause);

// True when stored; false when this device already stored the same router test id.
Result<bool> insert_speed_test_result(Database& db, std::string_view device_id, const SpeedTestResult& result);

}  // namespace palox::database
