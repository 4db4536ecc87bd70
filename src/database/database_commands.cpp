/*
 * Binds the sample store's insert and read commands to bodies that open the database, run one
 * insert or query and answer with JSON. Every registration goes through set_store_body, which
 * fetches the database handle on each call and turns a failure to get it into the command's error
 * before the body runs. Inserts parse their samples from a text argument and store them only if
 * the parse succeeds. Row reads pass their result and a matching writer to json_text, and the
 * bucketed ones first check the bucket width.
 */
#include "database/database_commands.h"

#include <filesystem>

#include "database/ping_queries.h"
#include "database/row_json.h"
#include "database/router_queries.h"
#include "database/sample_json.h"
#include "database/telemetry_queries.h"
#include "database/writers.h"

namespace palox::database {
namespace {

using lib::CommandArgs;
using lib::CommandResult;
using lib::Json;

// A command body that reaches the store: the handle's error is the command's error.
using StoreBody = std::function<CommandResult(Database&, const CommandArgs&)>;

// The path and the body are moved into the registered closure, because it runs long after this
// call has returned and must own what it uses.
void set_store_body(lib::CommandRegistry& registry, std::string_view name, std::filesystem::path app_data,
                    StoreBody body) {
  registry.set_body(name, [app_data = std::move(app_data), body = std::move(body)](
                              const CommandArgs& args, const lib::CallContext&) -> CommandResult {
    // Looked up at call time, so registering the commands needs no open database.
    auto db = get_database(app_data);
    if (!db) return std::unexpected(db.error());
    // The first star unwraps the result and the second the handle in it; db stays in scope until
    // the body returns, so the reference given to the body must not be kept beyond that.
    return body(**db, args);
  });
}

// A list query answered as JSON text.
template <class Row, class Writer>
CommandResult json_text(const Result<std::vector<Row>>& rows, Writer write) {
  // A failed query leaves before the writer runs, so no partial JSON is ever answered.
  if (!rows) return std::unexpected(rows.error());
  std::string out;
  // The writer gets a view of the rows, not a copy, and fills out in place; it must not keep the
  // span.
  write(out, std::span<const Row>(*rows));
  return Json(std::move(out));
}

// Refuses a bucket width that cannot form buckets before the store is asked.
std::optional<std::string> bucket_argument_fault(const CommandArgs& args) {
  // The command name comes from the arguments' own spec, so one helper serves both bucketed
  // commands. A width of 0 gives an error that names bucketMs and ends in "got 0".
  if (auto fault = bucket_width_fault(args.integer("bucketMs"))) {
    return lib::invalid_args_text(args.spec().name, "bucketMs", *fault);
  }
  return std::nullopt;
}

}  // namespace

void register_database_commands(lib::CommandRegistry& registry, const app::Services& services) {
  // Copied out of services, and copied again into each closure, so no body refers back to
  // services.
  const std::filesystem::path app_data = services.paths.app_data;

  set_store_body(registry, "insert_vozedudoz_batch_cmd", app_data, [](Database& db, const CommandArgs& a) -> CommandResult {
    // samplesJson is a text argument that itself holds JSON. It is parsed in full before the
    // insert, so a malformed batch stores nothing.
    auto samples = parse_vozedudoz_samples(a.text("samplesJson"));
    if (!samples) return std::unexpected(samples.error());
    auto stored = insert_vozedudoz_samples_batch(db, a.text("deviceId"), *samples);
    if (!stored) return std::unexpected(stored.error());
    return Json(*stored);
  });

  set_store_body(registry, "insert_ping_batch_cmd", app_data, [](Database& db, const CommandArgs& a) -> CommandResult {
    // Same order as the telemetry insert: a parse error returns before the store is touched by the
    // batch.
    auto samples = parse_ping_samples(a.text("samplesJson"));
    if (!samples) return std::unexpected(samples.error());
    auto stored = insert_ping_samples_batch(db, a.text("deviceId"), *samples);
    if (!stored) return std::unexpected(stored.error());
    return Json(*stored);
  });

  set_store_body(registry, "query_vozedudoz_cmd", app_data, [](Database& db, const CommandArgs& a) {
    // The query sorts by time before it applies the limit, so a cut drops the newest rows: with
    // the default of 100000 and 150000 rows in range, the latest 50000 are left out. A limit of 0
    // is passed on as it is and yields no rows.
    const std::uint32_t limit = a.opt_u32("limit").value_or(kDefaultTelemetryLimit);
    return json_text(query_vozedudoz(db, a.text("deviceId"), a.integer("fromTs"), a.integer("toTs"), limit),
                     write_vozedudoz_rows_json);
  });

  set_store_body(registry, "query_chart_backfill_cmd", app_data, [](Database& db, const CommandArgs& a) {
    return json_text(query_chart_backfill(db, a.text("deviceId"), a.integer("fromTs"), a.integer("toTs")),
                     write_chart_points_json);
  });

  set_store_body(registry, "query_chart_backfill_bucketed_cmd", app_data,
                 [](Database& db, const CommandArgs& a) -> CommandResult {
                   // The query repeats this check with its own prefix; doing it here first gives
                   // the caller an error phrased as a bad argument.
                   if (auto fault = bucket_argument_fault(a)) return std::unexpected(*fault);
                   return json_text(query_chart_backfill_bucketed(db, a.text("deviceId"), a.integer("fromTs"),
                                                                  a.integer("toTs"), a.integer("bucketMs")),
                                    write_chart_points_json);
                 });

  set_store_body(registry, "query_vozedudoz_bounds_cmd", app_data, [](Database& db, const CommandArgs& a) -> CommandResult {
    auto bounds = query_vozedudoz_bounds(db, a.text("deviceId"));
    if (!bounds) return std::unexpected(bounds.error());
    // The pair is answered as a two-element array, oldest first. A device without rows gives
    // [0,0], which is not an error.
    return Json("[" + std::to_string(bounds->first) + "," + std::to_string(bounds->second) + "]");
  });

  set_store_body(registry, "query_ping_samples_cmd", app_data, [](Database& db, const CommandArgs& a) {
    return json_text(query_ping_samples(db, a.text("deviceId"), a.integer("fromTs"), a.integer("toTs")),
                     write_ping_samples_json);
  });

  set_store_body(registry, "query_ping_samples_bucketed_cmd", app_data,
                 [](Database& db, const CommandArgs& a) -> CommandResult {
                   // Stops a zero or negative width before the ping query is called.
                   if (auto fault = bucket_argument_fault(a)) return std::unexpected(*fault);
                   // Bucketed pings have their own row type, so they need a different writer from
                   // the raw ping read above.
                   return json_text(query_ping_samples_bucketed(db, a.text("deviceId"), a.integer("fromTs"),
                                                                a.integer("toTs"), a.integer("bucketMs")),
                                    write_ping_bucket_rows_json);
                 });

  // No limit is passed here or to the metrics read below, so the width of the time range is what
  // the caller has to control the size of the answer.
  set_store_body(registry, "query_router_snapshots_cmd", app_data, [](Database& db, const CommandArgs& a) {
    return json_text(query_router_snapshots(db, a.text("deviceId"), a.integer("fromTs"), a.integer("toTs")),
                     write_router_snapshots_json);
  });

  set_store_body(registry, "query_router_metrics_cmd", app_data, [](Database& db, const CommandArgs& a) {
    return json_text(query_router_metrics(db, a.text("deviceId"), a.integer("fromTs"), a.integer("toTs")),
                     write_router_metric_rows_json);
  });
}

}  // namespace palox::database
