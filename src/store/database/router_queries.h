#pragma once
// Router history reads by half-open time range [from, to).
#include <cstdint>
#include <string_view>
#include <vector>

#include "store/database/database.h"
#include "store/database/records.h"

namespace palox::database {

inline constexpr std::int64_t kRouterSnapshotLimit = 2000;
inline constexpr std::int64_t kRouterMetricLimit = 90000;

// Oldest first, at most 2000; the stored text is returned as it is.
Result<std::vector<RouterSnapshotRow>> query_router_snapshots(Database& db, std::string_view device_id,
                                                              std::int64_t from, std::int64_t to);
// Oldest first, at most 90000.
Result<std::vector<RouterMetricRow>> query_router_metrics(Database& db, std::string_view device_id,
                                                          std::int64_t from, std::int64_t to);

}  // namespace palox::database
