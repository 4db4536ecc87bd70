/*
 * Reads one device's samples and returns them as whole rows, chart points, per-bucket means or the
 * device's time bounds. The raw and bucketed chart reads share one SQL text, so its column order
 * and its sorting bind both of them. The chart functions that take a Database only obtain a
 * connection and pass it to their counterparts ending in _on. Errors carry a prefix that names the
 * read or the stage that failed.
 */
#include "store/database/telemetry_queries.h"

#include <sqlite3.h>

#include "store/database/query_support.h"

namespace palox::database {

// Returns the reason as text so that a caller can put its own prefix before it. Zero must be
// refused because the width is used as a divisor, and a negative width has no meaning as a bucket.
std::optional<std::string> bucket_width_fault(std::int64_t bucket_ms) {
  if (bucket_ms > 0) return std::nullopt;
  return "bucket width must be a positive number of milliseconds, got " + std::to_string(bucket_ms);
}

Result<ChartPoint> read_raw_chart_point(const Statement& stmt) {
  ChartPoint p;
  // The count is read through an integer cell, so the reader applies its integer rule, and is then
  // widened because ChartPoint keeps satellites as a double that can also hold a mean. The lowest
  // and highest latency stay unset.
  std::optional<std::int64_t> satellites;
  CellReader cells(stmt);
  cells.integer(p.timestamp)
      .opt_float(p.download)
      .opt_float(p.upload)
      .opt_float(p.latency)
      .opt_float(p.drop_rate)
      .opt_float(p.power)
      .opt_integer(satellites);
  if (satellites) p.satellites = static_cast<double>(*satellites);
  return row_or_error(p, cells);
}

// Satellites are read as a float here, unlike in the raw reader, because the column holds a mean.
// The chain must follow the column order of the query that supplies the statement.
Result<ChartPoint> read_aggregate_chart_point(const Statement& stmt) {
  ChartPoint p;
  CellReader cells(stmt);
  cells.integer(p.timestamp)
      .opt_float(p.download)
      .opt_float(p.upload)
      .opt_float(p.latency)
      .opt_float(p.drop_rate)
      .opt_float(p.power)
      .opt_float(p.satellites)
      .opt_float(p.latency_min)
      .opt_float(p.latency_max);
  return row_or_error(p, cells);
}

Result<std::vector<VozedudozRow>> query_vozedudoz(Database& db, std::string_view device_id, std::int64_t from,
                                                  std::int64_t to, std::uint32_t limit) {
  static constexpr std::string_view kSql =
      "SELECT id, timestamp, device_id, session_id, download, upload, latency, drop_rate, power, satellites, "
      "obstruction, gps_lat, gps_lon, gps_alt FROM vozedudoz_samples "
      "WHERE device_id = ?1 AND timestamp >= ?2 AND timestamp <= ?3 ORDER BY timestamp ASC LIMIT ?4";
  // The device ID fills ?1 and the integers fill ?2 to ?4 in the order listed. The limit is an
  // unsigned 32-bit number, so widening it to 64 bits loses nothing.
  return collect_rows<VozedudozRow>(
      db, kSql, {"Prepare query failed: ", "Query telemetry failed: ", "Row collection failed: "}, device_id,
      {from, to, static_cast<std::int64_t>(limit)}, [](const Statement& stmt) {
        VozedudozRow r;
        VozedudozSample& s = r.sample;
        CellReader cells(stmt);
        // Cells are taken by position, so this chain must keep the order of the SELECT list.
        // Changing one without the other would put values into the wrong fields.
        cells.integer(r.id)
            .integer(s.timestamp)
            .text(r.device_id)
            .opt_text(s.session_id)
            .opt_float(s.download)
            .opt_float(s.upload)
            .opt_float(s.latency)
            .opt_float(s.drop_rate)
            .opt_float(s.power)
            .opt_integer(s.satellites)
            .opt_float(s.obstruction)
            .opt_float(s.gps_lat)
            .opt_float(s.gps_lon)
            .opt_float(s.gps_alt);
        return row_or_error(std::move(r), cells);
      });
}

void ChartBucketSum::add(const ChartPoint& row) {
  download_.add(row.download);
  upload_.add(row.upload);
  latency_.add(row.latency);
  drop_rate_.add(row.drop_rate);
  power_.add(row.power);
  satellites_.add(row.satellites);
  // The first latency present sets the extreme and later ones replace it only when strictly lower
  // or higher. A row without one leaves the extreme as it was.
  if (row.latency_min && (!latency_min_ || *row.latency_min < *latency_min_)) latency_min_ = row.latency_min;
  if (row.latency_max && (!latency_max_ || *row.latency_max > *latency_max_)) latency_max_ = row.latency_max;
}

// A member that received no values comes out empty, not as 0. Each member has its own count, so
// latencies 20, null and 40 give 30, not 20.
ChartPoint ChartBucketSum::mean() const {
  return ChartPoint{.timestamp = timestamp_,
                    .download = download_.value(),
                    .upload = upload_.value(),
                    .latency = latency_.value(),
                    .drop_rate = drop_rate_.value(),
                    .power = power_.value(),
                    .satellites = satellites_.value(),
                    .latency_min = latency_min_,
                    .latency_max = latency_max_};
}

namespace {

// The ascending order is a requirement of the bucketed read, which closes a bucket as soon as the
// key changes. The column positions are relied on by read_raw_chart_point and by the cell loop
// below.
constexpr std::string_view kRawChartSql =
    "SELECT timestamp, download, upload, latency, drop_rate, power, satellites FROM vozedudoz_samples "
    "WHERE device_id = ?1 AND timestamp >= ?2 AND timestamp <= ?3 ORDER BY timestamp ASC";

}  // namespace

Result<std::vector<ChartPoint>> query_chart_backfill_on(Connection& conn, std::string_view device_id,
                                                        std::int64_t from, std::int64_t to) {
  return collect_rows_on<ChartPoint>(
      conn, kRawChartSql,
      {"Prepare chart backfill failed: ", "Chart backfill query failed: ", "Chart backfill row collection failed: "},
      [&](Statement& stmt) { return bind_text_and_integers(stmt, device_id, {from, to}); }, read_raw_chart_point);
}

Result<std::vector<ChartPoint>> query_chart_backfill(Database& db, std::string_view device_id, std::int64_t from,
                                                     std::int64_t to) {
  return db.with_connection([&](Connection& conn) { return query_chart_backfill_on(conn, device_id, from, to); });
}

// The index yields the rows in time order, so buckets are summed in one pass as the rows come,
// without the sort a GROUP BY would need.
Result<std::vector<ChartPoint>> query_chart_backfill_bucketed_on(Connection& conn, std::string_view device_id,
                                                                 std::int64_t from, std::int64_t to,
                                                                 std::int64_t bucket_ms) {
  // This has to come before the loop, where a width of zero would make the key calculation divide
  // by zero.
  if (auto fault = bucket_width_fault(bucket_ms)) return std::unexpected("Bucketed backfill query failed: " + *fault);
  auto stmt = conn.cached(kRawChartSql);
  if (!stmt) return std::unexpected("Prepare bucketed backfill failed: " + stmt.error());
  if (Status bound = bind_text_and_integers(**stmt, device_id, {from, to}); !bound) {
    return std::unexpected("Bucketed backfill query failed: " + bound.error());
  }
  // Cells are read straight from the statement: this loop is most of the 24-hour snapshot's time.
  sqlite3_stmt* raw = (*stmt)->raw();
  std::vector<ChartPoint> points;
  std::optional<ChartBucketSum> bucket;
  // One row object is reused for the whole scan. Each of its six cells is assigned or reset for
  // every row that reaches the bucket, so no value carries over from the row before.
  ChartPoint row;
  while (true) {
    auto more = (*stmt)->step();
    if (!more) return std::unexpected("Bucketed backfill row collection failed: " + more.error());
    if (!*more) break;
    sqlite3_value* stamp = sqlite3_column_value(raw, 0);
    bool numeric = sqlite3_value_type(stamp) == SQLITE_INTEGER;
    // The pointers follow columns 1 to 6 of the SELECT; column 0 is the timestamp, which is why
    // the loop reads c + 1.
    std::optional<double>* const cells[] = {&row.download, &row.upload, &row.latency,
                                            &row.drop_rate, &row.power, &row.satellites};
    for (int c = 0; c < 6; ++c) {
      // One column call per cell (each takes the connection's mutex); the value is read unlocked.
      sqlite3_value* cell = sqlite3_column_value(raw, c + 1);
      const int type = sqlite3_value_type(cell);
      if (type == SQLITE_NULL) cells[c]->reset();
      else if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) *cells[c] = sqlite3_value_double(cell);
      else numeric = false;
    }
    // A timestamp that is not an integer, or a text or blob cell, ends the whole read with an
    // error, and the points gathered so far are dropped. The fallback text covers the case where
    // the row reader accepts the row.
    if (!numeric) {
      // Let the row reader name the cell that breaks its rule.
      auto checked = read_raw_chart_point(**stmt);
      return std::unexpected("Bucketed backfill row collection failed: " +
                             (checked ? std::string("unreadable row") : checked.error()));
    }
    row.timestamp = sqlite3_value_int64(stamp);
    // Integer division drops the remainder, which gives the bucket's start: with a width of 60000,
    // timestamp 125500 gives 2 * 60000 = 120000.
    const std::int64_t key = (row.timestamp / bucket_ms) * bucket_ms;
    // Rows come in time order, so a new key means the previous bucket is complete. Stretches
    // without rows produce no point, and the result can therefore have gaps.
    if (!bucket || bucket->timestamp() != key) {
      if (bucket) points.push_back(bucket->mean());
      bucket.emplace(key);
    }
    // A raw row has a single latency, which serves as both its lowest and its highest, so that add
    // can fold it into the bucket's extremes.
    row.latency_min = row.latency;
    row.latency_max = row.latency;
    bucket->add(row);
  }
  // No later key closes the last bucket, so it is added here. Without any rows there is no bucket
  // and the result is an empty list.
  if (bucket) points.push_back(bucket->mean());
  return points;
}

Result<std::vector<ChartPoint>> query_chart_backfill_bucketed(Database& db, std::string_view device_id,
                                                              std::int64_t from, std::int64_t to,
                                                              std::int64_t bucket_ms) {
  return db.with_connection(
      [&](Connection& conn) { return query_chart_backfill_bucketed_on(conn, device_id, from, to, bucket_ms); });
}

Result<std::pair<std::int64_t, std::int64_t>> query_vozedudoz_bounds(Database& db, std::string_view device_id) {
  return db.with_connection([&](Connection& conn) -> Result<std::pair<std::int64_t, std::int64_t>> {
    const std::string prefix = "Vozedudoz bounds query failed: ";
    // An aggregate without GROUP BY yields one row even when nothing matches. MIN and MAX are then
    // null, and COALESCE turns them into 0 so that the integer reads below accept them. A result
    // of 0 and 0 can also come from a real sample at time 0.
    auto stmt = conn.prepare(
        "SELECT COALESCE(MIN(timestamp), 0), COALESCE(MAX(timestamp), 0) FROM vozedudoz_samples "
        "WHERE device_id = ?1");
    if (!stmt) return std::unexpected(prefix + stmt.error());
    if (auto bound = stmt->bind_text(1, device_id); !bound) return std::unexpected(prefix + bound.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(prefix + row.error());
    if (!*row) return std::unexpected(prefix + "Query returned no rows");
    std::pair<std::int64_t, std::int64_t> bounds;
    CellReader cells(*stmt);
    cells.integer(bounds.first).integer(bounds.second);
    // The status is checked once after both reads, and the bounds may be used only when it holds
    // no error.
    if (auto ok = cells.status(); !ok) return std::unexpected(prefix + ok.error());
    return bounds;
  });
}

}  // namespace palox::database
