#include "store/database/chart_archive.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>

#include "store/database/query_support.h"
#include "store/database/row_json.h"
#include "store/database/store_command.h"
#include "store/database/telemetry_queries.h"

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

// Roll-up rows read straight from the statement (one column call per cell) and handed to
// `take` one at a time: a 60-day overview steps through thousands of them.
template <class Take>
Status each_rollup_row(Connection& conn, std::string_view sql, std::string_view device_id, std::int64_t from,
                       std::int64_t before, Take&& take) {
  auto stmt = conn.cached(sql);
  if (!stmt) return std::unexpected(std::string(kRollupTexts.prepare) + stmt.error());
  if (Status bound = bind_text_and_integers(**stmt, device_id, {from, before}); !bound) {
    return std::unexpected(std::string(kRollupTexts.bind) + bound.error());
  }
  sqlite3_stmt* raw = (*stmt)->raw();
  ChartPoint p;
  while (true) {
    auto more = (*stmt)->step();
    if (!more) return std::unexpected(std::string(kRollupTexts.rows) + more.error());
    if (!*more) break;
    sqlite3_value* stamp = sqlite3_column_value(raw, 0);
    bool readable = sqlite3_value_type(stamp) == SQLITE_INTEGER;
    p.timestamp = sqlite3_value_int64(stamp);
    std::optional<double>* const cells[] = {&p.download, &p.upload,     &p.latency,     &p.drop_rate,
                                            &p.power,    &p.satellites, &p.latency_min, &p.latency_max};
    for (int c = 0; c < 8; ++c) {
      sqlite3_value* cell = sqlite3_column_value(raw, c + 1);
      const int type = sqlite3_value_type(cell);
      if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) *cells[c] = sqlite3_value_double(cell);
      else if (type == SQLITE_NULL) cells[c]->reset();
      else readable = false;
    }
    if (!readable) {
      auto checked = read_aggregate_chart_point(**stmt);
      return std::unexpected(std::string(kRollupTexts.rows) + (checked ? "unreadable row" : checked.error()));
    }
    take(p);
  }
  return {};
}

// Room for the points of [from, to) at one per `width`, within reason for a range the caller chose.
std::size_t expected_points(std::int64_t from, std::int64_t to, std::int64_t width) {
  if (to <= from || width <= 0) return 0;
  return static_cast<std::size_t>(std::min<std::int64_t>((to - from) / width + 2, 1 << 16));
}

// Five-minute rows, fed in time order, grouped by `width` as they come: each row weighs the same.
class RowGrouper {
 public:
  RowGrouper(std::int64_t width, std::size_t expected) : width_(width) { points_.reserve(expected); }
  void add(const ChartPoint& row) {
    const std::int64_t key = (row.timestamp / width_) * width_;
    if (!bucket_ || bucket_->timestamp() != key) {
      if (bucket_) points_.push_back(bucket_->mean());
      bucket_.emplace(key);
    }
    bucket_->add(row);
  }
  std::vector<ChartPoint> finish() && {
    if (bucket_) points_.push_back(bucket_->mean());
    return std::move(points_);
  }

 private:
  std::int64_t width_;
  std::optional<ChartBucketSum> bucket_;
  std::vector<ChartPoint> points_;
};

constexpr std::string_view kFirstRollupSql =
    "SELECT bucket_ts FROM vozedudoz_5min WHERE device_id = ?1 AND bucket_ts >= ?2 AND bucket_ts < ?3 "
    "ORDER BY bucket_ts LIMIT 1";

// The oldest roll-up of [from, to), none without one.
Result<std::optional<std::int64_t>> first_rollup(Connection& conn, std::string_view device_id, std::int64_t from,
                                                 std::int64_t to) {
  auto stmt = conn.cached(kFirstRollupSql);
  if (!stmt) return std::unexpected(std::string(kRollupTexts.prepare) + stmt.error());
  if (Status bound = bind_text_and_integers(**stmt, device_id, {from, to}); !bound) {
    return std::unexpected(std::string(kRollupTexts.bind) + bound.error());
  }
  auto row = (*stmt)->step();
  if (!row) return std::unexpected(std::string(kRollupTexts.rows) + row.error());
  if (!*row) return std::optional<std::int64_t>{};
  sqlite3_stmt* raw = (*stmt)->raw();
  if (sqlite3_column_type(raw, 0) != SQLITE_INTEGER)
    return std::unexpected(std::string(kRollupTexts.rows) + "unreadable row");
  return std::optional<std::int64_t>{sqlite3_column_int64(raw, 0)};  // reset when handed back
}

// Wide buckets. The roll-ups of [from, to) are contiguous up to the newest one; raw samples
// before the oldest and after the end of the newest are summed into five-minute rows of their
// own, so samples not rolled up yet land in the bucket they belong to, and nowhere twice. The
// rows are grouped as they are read: none of them is kept.
Result<std::vector<ChartPoint>> wide_points(Connection& conn, std::string_view device_id, std::int64_t from,
                                            std::int64_t to, std::int64_t width) {
  if (from >= to) return std::vector<ChartPoint>{};
  RowGrouper grouper(width, expected_points(from, to, width));
  auto add_raw = [&](std::int64_t raw_from, std::int64_t raw_to) -> Status {
    PALOX_TRY_ASSIGN(auto rows, query_chart_backfill_bucketed_on(conn, device_id, raw_from, raw_to, kRollupWidthMs));
    for (const ChartPoint& row : rows) grouper.add(row);
    return {};
  };
  PALOX_TRY_ASSIGN(auto first, first_rollup(conn, device_id, from, to));
  if (!first) {
    PALOX_TRY(add_raw(from, to));
    return std::move(grouper).finish();
  }
  if (from < *first) {
    PALOX_TRY(add_raw(from, *first - 1));
  }
  std::int64_t last = *first;
  PALOX_TRY(each_rollup_row(conn, kRollupRowsSql, device_id, *first, to, [&](const ChartPoint& row) {
    last = row.timestamp;
    grouper.add(row);
  }));
  if (const std::int64_t after_last = last + kRollupWidthMs; after_last <= to) {
    PALOX_TRY(add_raw(after_last, to));
  }
  return std::move(grouper).finish();
}

// Narrow buckets and raw points, led by the roll-ups of the part of the range before the raw
// samples. Only roll-ups that end by the first raw point are taken: a row that also covers raw
// samples would count them twice and could be stamped after the first raw point.
Result<std::vector<ChartPoint>> narrow_points(Connection& conn, std::string_view device_id, std::int64_t from,
                                              std::int64_t to, std::int64_t width) {
  PALOX_TRY_ASSIGN(auto list, width <= 0 ? query_chart_backfill_on(conn, device_id, from, to)
                                         : query_chart_backfill_bucketed_on(conn, device_id, from, to, width));
  const std::int64_t gap = width > kSmallestGapMs ? width : kSmallestGapMs;
  if (!list.empty() && list.front().timestamp <= from + gap) return list;
  const std::int64_t before = list.empty() ? to : list.front().timestamp - kRollupWidthMs + 1;
  std::vector<ChartPoint> points;
  points.reserve(expected_points(from, before, kRollupWidthMs) + list.size());
  PALOX_TRY(each_rollup_row(conn, kRollupMiddlesSql, device_id, from, before,
                            [&points](const ChartPoint& row) { points.push_back(row); }));
  if (points.empty()) return list;
  points.insert(points.end(), list.begin(), list.end());
  return points;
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
  PALOX_TRY_ASSIGN(auto points, query_chart_archive_points(db, device_id, from, to, bucket_ms));
  std::string out;
  write_chart_points_json(out, points);
  return out;
}

void register_chart_archive_command(commands::CommandRegistry& registry, const commands::Services& services) {
  set_store_body(registry, "query_chart_archive_cmd", services.paths.app_data,
                 [](Database& db, const commands::CommandArgs& a) -> commands::CommandResult {
                   PALOX_TRY_ASSIGN(auto text, query_chart_archive(db, a.text("deviceId"), a.integer("fromTs"),
                                                                   a.integer("toTs"), a.integer("bucketMs")));
                   return commands::Json(std::move(text));
                 });
}

}  // namespace palox::database
