/*
 * Reads one device's telemetry as whole rows, chart points, bucketed chart points or a pair of
 * time bounds. The list reads give collect_rows their SQL, three error prefixes, the parameters
 * and a row reader that turns the current row into a value. The bounds read prepares, binds and
 * steps its statement itself, since it expects a single row. Row readers take columns by position,
 * so a select list and its reader chain must be changed together.
 */
#include "database/telemetry_queries.h"

#include "database/query_support.h"

namespace palox::database {

// The width is the divisor in the bucketed SQL, so 0 cannot form buckets and a negative value has
// no meaning as a width; 1 is the smallest accepted. Both the command layer and the query call
// this.
std::optional<std::string> bucket_width_fault(std::int64_t bucket_ms) {
  if (bucket_ms > 0) return std::nullopt;
  return "bucket width must be a positive number of milliseconds, got " + std::to_string(bucket_ms);
}

// Fills a point from a single sample. The lowest and highest latency are not touched, so they keep
// their default.
Result<ChartPoint> read_raw_chart_point(const Statement& stmt) {
  ChartPoint p;
  std::optional<std::int64_t> satellites;
  CellReader cells(stmt);
  cells.integer(p.timestamp)
      .opt_float(p.download)
      .opt_float(p.upload)
      .opt_float(p.latency)
      .opt_float(p.drop_rate)
      .opt_float(p.power)
      .opt_integer(satellites);
  // The column holds whole numbers while the point keeps a double, because the same field also
  // carries bucket means. A null cell leaves the field as it was.
  if (satellites) p.satellites = static_cast<double>(*satellites);
  // Single cells are not checked in the chain; the reader is handed over with the point so that a
  // bad cell turns the whole row into an error.
  return row_or_error(p, cells);
}

// Satellites are read as a float here, unlike in the raw reader, because a mean need not be whole:
// samples of 10 and 11 average to 10.5.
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
  // The device fills ?1 and the integers in braces fill ?2 onwards in order, so their sequence
  // must match the SQL. The prefixes cover the prepare, query and row collection stages. The limit
  // is widened to match the 64-bit parameters beside it.
  return collect_rows<VozedudozRow>(
      db, kSql, {"Prepare query failed: ", "Query telemetry failed: ", "Row collection failed: "}, device_id,
      {from, to, static_cast<std::int64_t>(limit)}, [](const Statement& stmt) {
        VozedudozRow r;
        // Refers into r, so the chain below fills the row and its nested sample in column order,
        // switching between the two where the select list does.
        VozedudozSample& s = r.sample;
        CellReader cells(stmt);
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

Result<std::vector<ChartPoint>> query_chart_backfill(Database& db, std::string_view device_id, std::int64_t from,
                                                     std::int64_t to) {
  // There is no LIMIT: every sample in the range comes back as a point.
  static constexpr std::string_view kSql =
      "SELECT timestamp, download, upload, latency, drop_rate, power, satellites FROM vozedudoz_samples "
      "WHERE device_id = ?1 AND timestamp >= ?2 AND timestamp <= ?3 ORDER BY timestamp ASC";
  return collect_rows<ChartPoint>(
      db, kSql,
      {"Prepare chart backfill failed: ", "Chart backfill query failed: ", "Chart backfill row collection failed: "},
      device_id, {from, to}, read_raw_chart_point);
}

Result<std::vector<ChartPoint>> query_chart_backfill_bucketed(Database& db, std::string_view device_id,
                                                              std::int64_t from, std::int64_t to,
                                                              std::int64_t bucket_ms) {
  // Checked again because this function can be called without going through the command; nothing
  // is prepared when the width is refused.
  if (auto fault = bucket_width_fault(bucket_ms)) return std::unexpected("Bucketed backfill query failed: " + *fault);
  // Integer division rounds the timestamp down to its bucket start: with a width of 60000, 125000
  // / 60000 is 2 and the stamp is 120000. The first stamp can therefore lie before the requested
  // start. AVG, MIN and MAX skip nulls, so a column that is null throughout a bucket stays null,
  // and a bucket without samples produces no row.
  static constexpr std::string_view kSql =
      "SELECT (timestamp / ?4) * ?4 AS bucket_ts, AVG(download), AVG(upload), AVG(latency), AVG(drop_rate), "
      "AVG(power), AVG(satellites), MIN(latency) AS latency_min, MAX(latency) AS latency_max "
      "FROM vozedudoz_samples WHERE device_id = ?1 AND timestamp >= ?2 AND timestamp <= ?3 "
      "GROUP BY bucket_ts ORDER BY bucket_ts ASC";
  return collect_rows<ChartPoint>(db, kSql,
                                  {"Prepare bucketed backfill failed: ", "Bucketed backfill query failed: ",
                                   "Bucketed backfill row collection failed: "},
                                  device_id, {from, to, bucket_ms}, read_aggregate_chart_point);
}

Result<std::pair<std::int64_t, std::int64_t>> query_vozedudoz_bounds(Database& db, std::string_view device_id) {
  return db.with_connection([&](Connection& conn) -> Result<std::pair<std::int64_t, std::int64_t>> {
    const std::string prefix = "Vozedudoz bounds query failed: ";
    // An aggregate without GROUP BY yields one row even when no sample matches; its minimum and
    // maximum would then be null, which COALESCE turns into 0.
    auto stmt = conn.prepare(
        "SELECT COALESCE(MIN(timestamp), 0), COALESCE(MAX(timestamp), 0) FROM vozedudoz_samples "
        "WHERE device_id = ?1");
    if (!stmt) return std::unexpected(prefix + stmt.error());
    if (auto bound = stmt->bind_text(1, device_id); !bound) return std::unexpected(prefix + bound.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(prefix + row.error());
    // A successful step still has to say whether a row is there, so this is checked apart from the
    // step's own error.
    if (!*row) return std::unexpected(prefix + "Query returned no rows");
    std::pair<std::int64_t, std::int64_t> bounds;
    CellReader cells(*stmt);
    cells.integer(bounds.first).integer(bounds.second);
    // The pair holds usable values only once the reader reports that both cells were read.
    if (auto ok = cells.status(); !ok) return std::unexpected(prefix + ok.error());
    return bounds;
  });
}

}  // namespace palox::database
