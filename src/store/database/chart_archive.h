#pragma once
// The archive's chart points over any range: five-minute roll-ups where they exist, raw
// samples for the rest, every sample in exactly one point and the points in time order.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"
#include "store/database/database.h"
#include "store/database/records.h"

namespace palox::database {

inline constexpr std::int64_t kRollupWidthMs = 300000;

// Buckets of `bucket_ms` (0 or less: raw points). Wide buckets (five minutes and more) are
// means of five-minute rows, where raw samples not rolled up yet count as five-minute rows of
// their own; narrow buckets come from the raw samples, led by the roll-ups of the part of the
// range that no longer has raw samples.
Result<std::vector<ChartPoint>> query_chart_archive_points(Database& db, std::string_view device_id,
                                                           std::int64_t from, std::int64_t to, std::int64_t bucket_ms);
// The same as chart point JSON text.
Result<std::string> query_chart_archive(Database& db, std::string_view device_id, std::int64_t from,
                                        std::int64_t to, std::int64_t bucket_ms);

void register_chart_archive_command(commands::CommandRegistry& registry, const commands::Services& services);

}  // namespace palox::database
