#pragma once
// Ping result reads by time range (both ends included).
#include <cstdint>
#include <string_view>
#include <vector>

#include "store/database/database.h"
#include "store/database/records.h"

namespace palox::database {

inline constexpr std::int64_t kPingSampleLimit = 100000;

// Raw ping rows, oldest first, at most 100000.
Result<std::vector<PingSampleRow>> query_ping_samples(Database& db, std::string_view device_id, std::int64_t from,
                                                      std::int64_t to);
// Per bucket of `bucket_ms` (must be > 0) and target: mean latency of the successes and the counts.
Result<std::vector<PingBucket>> query_ping_samples_bucketed(Database& db, std::string_view device_id,
                                                            std::int64_t from, std::int64_t to,
                                                            std::int64_t bucket_ms);

}  // namespace palox::database
