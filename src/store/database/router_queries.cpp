/*
 * Reads one device's router history from two tables into lists of records, oldest first. Both
 * functions hand collect_rows a SQL text, the shared error prefixes, the bound values and a lambda
 * that turns one statement row into one record. The lambda passes the record and the cell reader's
 * state together to row_or_error.
 */
#include "store/database/router_queries.h"

#include "store/database/query_support.h"

namespace palox::database {
namespace {
constexpr QueryTexts kRouterTexts{"Prepare failed: ", "Query failed: ", "Row mapping failed: "};
}

Result<std::vector<RouterSnapshotRow>> query_router_snapshots(Database& db, std::string_view device_id,
                                                              std::int64_t from, std::int64_t to) {
  // With from = 1000 and to = 2000, a row at 1000 is in and a row at 2000 is out, so adjoining
  // ranges share no row. The limit cuts off the newest rows; its number must be kept equal to
  // kRouterSnapshotLimit by hand.
  static constexpr std::string_view kSql =
      "SELECT timestamp, router_json FROM router_snapshots "
      "WHERE device_id = ?1 AND timestamp >= ?2 AND timestamp < ?3 ORDER BY timestamp LIMIT 2000";
  return collect_rows<RouterSnapshotRow>(db, kSql, kRouterTexts, device_id, {from, to}, [](const Statement& stmt) {
    RouterSnapshotRow r;
    CellReader cells(stmt);
    cells.integer(r.timestamp).text(r.router_json);
    return row_or_error(std::move(r), cells);
  });
}

Result<std::vector<RouterMetricRow>> query_router_metrics(Database& db, std::string_view device_id,
                                                          std::int64_t from, std::int64_t to) {
  static constexpr std::string_view kSql =
      "SELECT timestamp, dish_latency, pop_latency, pop_ipv6_latency, internet_latency, dish_drop, pop_drop, "
      "pop_ipv6_drop, internet_drop FROM router_metrics "
      "WHERE device_id = ?1 AND timestamp >= ?2 AND timestamp < ?3 ORDER BY timestamp LIMIT 90000";
  return collect_rows<RouterMetricRow>(db, kSql, kRouterTexts, device_id, {from, to}, [](const Statement& stmt) {
    RouterMetricRow r;
    CellReader cells(stmt);
    // The calls carry no column index, so their order must follow the SELECT list. The eight
    // values share one type: a swapped pair would still compile.
    cells.integer(r.timestamp)
        .opt_float(r.dish_latency)
        .opt_float(r.pop_latency)
        .opt_float(r.pop_ipv6_latency)
        .opt_float(r.internet_latency)
        .opt_float(r.dish_drop)
        .opt_float(r.pop_drop)
        .opt_float(r.pop_ipv6_drop)
        .opt_float(r.internet_drop);
    return row_or_error(std::move(r), cells);
  });
}

}  // namespace palox::database
