#include "database/chart_archive.h"

#include <sqlite3.h>

#include <optional>
#include <span>

#include "database/query_support.h"
#include "database/row_json.h"
#include "database/store_command.h"
#include "database/telemetry_queries.h"

namespace palox::database {
namespace {

constexpr std::int64_t kRollupMiddleMs = kRollupWidthMs / 2;
constexpr std::int64_t kSmallestGapMs = 1000;

constexpr QueryTexts kRollupTexts{"Prepare failed: ", "Query failed: ", "Row mapping failed: "};

constexpr std::string_view kRollupRowsSql =
    "SELECT bucket_ts AS timestamp, avg_download, avg_upload, avg_latency, avg_drop_rate, avg_power, "
    "avg_satellites, min_latency, max_latency FROM vozedudoz_5min "
    "WHERE device_id = ?1 AND bucket_ts >= ?2 AND bucket_ts < ?3 ORDER BY bucket_ts";

constexpr std::string_view kRollupMiddlesSql =
    "SELECT bucket_ts + 150000 AS timestamp, avg_download, avg_upload, avg_latency, avg_drop_rate, avg_power, "
    "avg_satellites, min_latency, max_latency FROM vozedudoz_5min "
    "WHERE device_id = ?1 AND bucket_ts >= ?2 AND bucket_ts < ?3 ORDER BY bucket_ts";

static_assert(kRollupMiddleMs == 150000);

// Roll-up rows read straight from the statement (one column call per cell): a 60-day overview
// steps through thousands of them.
Result<std::vector<ChartPoint>> rollup_rows(Connection& conn, std::string_view sql, std::string_view device_id,
                                            std::int64_t from, std::int64_t before) {
  auto stmt = conn.cached(sql);
  if (!stmt) return std::unexpected(std::string(kRollupTexts.prepare) + stmt.error());
  if (Status bound = bind_text_and_integers(**stmt, device_id, {from, before}); !bound) {
    return std::unexpected(std::string(kRollupTexts.bind) + bound.error());
  }
  sqlite3_stmt* raw = (*stmt)->raw();
  std::vector<ChartPoint> rows;
  while (true) {
    auto more = (*stmt)->step();
    if (!more) return std::unexpected(std::string(kRollupTexts.rows) + more.error());
    if (!*more) break;
    ChartPoint p;
    sqlite3_value* stamp = sqlite3_column_value(raw, 0);
    bool readable = sqlite3_value_type(stamp) == SQLITE_INTEGER;
    p.timestamp = sqlite3_value_int64(stamp);
    std::optional<double>* const cells[] = {&p.download, &p.upload,     &p.latency,     &p.drop_rate,
                                            &p.power,    &p.satellites, &p.latency_min, &p.latency_max};
    for (int c = 0; c < 8; ++c) {
      sqlite3_value* cell = sqlite3_column_value(raw, c + 1);
      const int type = sqlite3_value_type(cell);
      if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) *cells[c] = sqlite3_value_double(cell);
      else if (type != SQLITE_NULL) readable = false;
    }
    if (!readable) {
      auto checked = read_aggregate_chart_point(**stmt);
      return std::unexpected(std::string(kRollupTexts.rows) + (checked ? "unreadable row" : checked.error()));
    }
    rows.push_back(p);
  }
  return rows;
}

void append(std::vector<ChartPoint>& to, std::vector<ChartPoint>&& more) {
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// Five-minute rows (time ordered) grouped by `width`: each row weighs the same.
std::vector<ChartPoint> group_rows(std::span<const ChartPoint> rows, std::int64_t width) {
  std::vector<ChartPoint> points;
  std::optional<ChartBucketSum> bucket;
  for (const ChartPoint& row : rows) {
    const std::int64_t key = (row.timestamp / width) * width;
    if (!bucket || bucket->timestamp() != key) {
      if (bucket) points.push_back(bucket->mean());
      bucket.emplace(key);
    }
    bucket->add(row);
  }
  if (bucket) points.push_back(bucket->mean());
  return points;
}

// Wide buckets. The roll-ups of [from, to) are contiguous up to the newest one; raw samples
// before the oldest and after the end of the newest are summed into five-minute rows of their
// own, so samples not rolled up yet land in the bucket they belong to, and nowhere twice.
Result<std::vector<ChartPoint>> wide_points(Connection& conn, std::string_view device_id, std::int64_t from,
                                            std::int64_t to, std::int64_t width) {
  if (from >= to) return std::vector<ChartPoint>{};
  auto rollups = rollup_rows(conn, kRollupRowsSql, device_id, from, to);
  if (!rollups) return std::unexpected(rollups.error());
  std::vector<ChartPoint> rows;
  if (rollups->empty()) {
    auto raw = query_chart_backfill_bucketed_on(conn, device_id, from, to, kRollupWidthMs);
    if (!raw) return std::unexpected(raw.error());
    rows = std::move(*raw);
  } else {
    const std::int64_t first = rollups->front().timestamp;
    const std::int64_t after_last = rollups->back().timestamp + kRollupWidthMs;
    if (from < first) {
      auto head = query_chart_backfill_bucketed_on(conn, device_id, from, first - 1, kRollupWidthMs);
      if (!head) return std::unexpected(head.error());
      rows = std::move(*head);
    }
    append(rows, std::move(*rollups));
    if (after_last <= to) {
      auto tail = query_chart_backfill_bucketed_on(conn, device_id, after_last, to, kRollupWidthMs);
      if (!tail) return std::unexpected(tail.error());
      append(rows, std::move(*tail));
    }
  }
  return group_rows(rows, width);
}

// Narrow buckets and raw points, led by the roll-ups of the part of the range before the raw
// samples. Only roll-ups that end by the first raw point are taken: a row that also covers raw
// samples would count them twice and could be stamped after the first raw point.
Result<std::vector<ChartPoint>> narrow_points(Connection& conn, std::string_view device_id, std::int64_t from,
                                              std::int64_t to, std::int64_t width) {
  auto list = width <= 0 ? query_chart_backfill_on(conn, device_id, from, to)
                         : query_chart_backfill_bucketed_on(conn, device_id, from, to, width);
  if (!list) return std::unexpected(list.error());
  const std::int64_t gap = width > kSmallestGapMs ? width : kSmallestGapMs;
  if (!list->empty() && list->front().timestamp <= from + gap) return list;
  const std::int64_t before = list->empty() ? to : list->front().timestamp - kRollupWidthMs + 1;
  auto head = rollup_rows(conn, kRollupMiddlesSql, device_id, from, before);
  if (!head) return std::unexpected(head.error());
  append(*head, std::move(*list));
  return head;
}

}  // namespace

Result<std::vector<ChartPoint>> query_chart_archive_points(Database& db, std::string_view device_id,
                                                           std::int64_t from, std::int64_t to, std::int64_t bucket_ms) {
  // One hold of the lock for all statements: a roll-up written in between would otherwise be
  // read both as roll-up and as raw samples.
  return db.with_connection([&](Connection& conn) {
    return bucket_ms >= kRollupWidthMs ? wide_points(conn, device_id, from, to, bucket_ms)
                                       : narrow_points(conn, device_id, from, to, bucket_ms);
  });
}

Result<std::string> query_chart_archive(Database& db, std::string_view device_id, std::int64_t from,
                                        std::int64_t to, std::int64_t bucket_ms) {
  auto points = query_chart_archive_points(db, device_id, from, to, bucket_ms);
  if (!points) return std::unexpected(points.error());
  std::string out;
  write_chart_points_json(out, *points);
  return out;
}

void register_chart_archive_command(commands::CommandRegistry& registry, const commands::Services& services) {
  set_store_body(registry, "query_chart_archive_cmd", services.paths.app_data,
                 [](Database& db, const commands::CommandArgs& a) -> commands::CommandResult {
                   auto text = query_chart_archive(db, a.text("deviceId"), a.integer("fromTs"), a.integer("toTs"),
                                                   a.integer("bucketMs"));
                   if (!text) return std::unexpected(text.error());
                   return commands::Json(std::move(*text));
                 });
}

}  // namespace palox::database
