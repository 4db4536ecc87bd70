/*
 * Reads one device's ping samples in a time range, either raw or folded into buckets of a fixed
 * width. Both reads hand their SQL, failure prefixes and a row reader to collect_rows, which binds
 * the device as ?1 and the integers from ?2 on in the order given. The row readers take cells by
 * position, so their chain of calls must follow the SELECT list.
 */
#include "store/database/ping_queries.h"

#include <limits>

#include "store/database/query_support.h"
#include "store/database/telemetry_queries.h"

namespace palox::database {

Result<std::vector<PingSampleRow>> query_ping_samples(Database& db, std::string_view device_id, std::int64_t from,
                                                      std::int64_t to) {
  // Ascending order with the LIMIT keeps the oldest rows: a range holding more loses its newest
  // ones without an error. The number repeats kPingSampleLimit, so the two must change together.
  static constexpr std::string_view kSql =
      "SELECT id, timestamp, device_id, session_id, address, target_key, service, location, latency_ms, success "
      "FROM ping_samples WHERE device_id = ?1 AND timestamp >= ?2 AND timestamp <= ?3 "
      "ORDER BY timestamp ASC LIMIT 100000";
  return collect_rows<PingSampleRow>(
      db, kSql, {"Prepare ping query failed: ", "Query ping samples failed: ", "Row collection failed: "}, device_id,
      {from, to}, [](const Statement& stmt) -> Result<PingSampleRow> {
        PingSampleRow r;
        PingSample& s = r.sample;
        std::int64_t success = 0;
        CellReader cells(stmt);
        cells.integer(r.id)
            .integer(s.timestamp)
            .text(r.device_id)
            .opt_text(s.session_id)
            .text(s.address)
            .text(s.target_key)
            .opt_text(s.service)
            .opt_text(s.location)
            .opt_float(s.latency_ms)
            .integer(success);
        // Checked only when all cells were read, since success otherwise still holds its initial
        // 0. Index 9 is its place in the SELECT list; 2147483648 is refused, while 2 or -1 passes
        // and counts as true.
        if (cells.status() && (success < std::numeric_limits<std::int32_t>::min() ||
                               success > std::numeric_limits<std::int32_t>::max())) {
          return std::unexpected("Integral value out of range at index 9: " + std::to_string(success));
        }
        s.success = success != 0;
        return row_or_error(std::move(r), cells);
      });
}

Result<std::vector<PingBucket>> query_ping_samples_bucketed(Database& db, std::string_view device_id,
                                                            std::int64_t from, std::int64_t to,
                                                            std::int64_t bucket_ms) {
  // In SQLite a division by zero gives NULL, so a zero width would leave every row without a
  // bucket time.
  if (auto fault = bucket_width_fault(bucket_ms)) return std::unexpected("Bucketed ping query failed: " + *fault);
  // Integer division rounds down to the bucket start: with width 60000, timestamp 125000 gives 2 *
  // 60000 = 120000. Failures become NULL, which AVG skips, so latencies 10 and 20 plus one failure
  // give mean 15, success_count 2 and total_count 3; a bucket of failures alone has no mean.
  static constexpr std::string_view kSql =
      "SELECT (timestamp / ?4) * ?4 AS bucket_ts, target_key, service, location, "
      "AVG(CASE WHEN success THEN latency_ms END) AS avg_latency_ms, "
      "SUM(CASE WHEN success THEN 1 ELSE 0 END) AS success_count, COUNT(*) AS total_count "
      "FROM ping_samples WHERE device_id = ?1 AND timestamp >= ?2 AND timestamp <= ?3 "
      "GROUP BY bucket_ts, target_key ORDER BY bucket_ts ASC";
  return collect_rows<PingBucket>(db, kSql,
                                  {"Prepare bucketed ping query failed: ", "Bucketed ping query failed: ",
                                   "Bucketed ping row collection failed: "},
                                  device_id, {from, to, bucket_ms}, [](const Statement& stmt) {
                                    PingBucket b;
                                    CellReader cells(stmt);
                                    cells.integer(b.bucket_ts)
                                        .text(b.target_key)
                                        .opt_text(b.service)
                                        .opt_text(b.location)
                                        .opt_float(b.avg_latency_ms)
                                        .integer(b.success_count)
                                        .integer(b.total_count);
                                    return row_or_error(std::move(b), cells);
                                  });
}

}  // namespace palox::database
