/*
 * Attaches the store's commands to the registry: a body takes its arguments by name, calls the
 * database layer and answers with JSON or an error text. register_database_commands is the way in;
 * it passes the registry to the retention and maintenance group and to the session and chart
 * archive registrars, then sets the batch inserts and the time-range reads itself. The bodies keep
 * no state of their own beyond copies of paths taken at registration, so whatever they read or
 * change goes through the Database they are handed.
 */
#include "store/database/database_commands.h"

#include <filesystem>

#include "store/database/chart_archive.h"
#include "store/database/maintenance.h"
#include "store/database/ping_queries.h"
#include "store/database/retention.h"
#include "store/database/row_json.h"
#include "store/database/router_queries.h"
#include "store/database/sample_json.h"
#include "store/database/session_commands.h"
#include "store/database/session_results.h"
#include "store/database/store_command.h"
#include "store/database/telemetry_queries.h"
#include "store/database/writers.h"

namespace palox::database {
namespace {

using commands::CommandArgs;
using commands::CommandResult;
using commands::Json;

// Refuses a bucket width that cannot form buckets before the store is asked.
std::optional<std::string> bucket_argument_fault(const CommandArgs& args) {
  // The bucketed ping query divides timestamps by this width, so zero must not reach it. That
  // query checks again with the same bucket_width_fault, but only here can the text name the
  // command and its argument.
  if (auto fault = bucket_width_fault(args.integer("bucketMs"))) {
    return commands::invalid_args_text(args.spec().name, "bucketMs", *fault);
  }
  return std::nullopt;
}

// The database file, or nothing when there is no application-data folder.
std::optional<std::filesystem::path> database_file(const std::filesystem::path& app_data) {
  // Joining onto an empty path would give the bare file name, which the system would resolve
  // against the working directory.
  if (app_data.empty()) return std::nullopt;
  return app_data / kDatabaseFileName;
}

// Shared by the VACUUM and backup commands, which refuse to run without the folder; statistics and
// cleanup take the empty optional instead.
constexpr std::string_view kNoAppDataText = "Failed to get app data dir: no application data folder";

// Common body of the two retention setters, which differ only in the store function passed in. A
// failed store leaves through PALOX_TRY with its error; success has no value to report and answers
// null.
CommandResult store_days(Database& db, const CommandArgs& args, Status (*store)(Database&, std::int32_t)) {
  const std::int32_t days = args.i32("days");
  PALOX_TRY(store(db, days));
  return nullptr;
}

// The bodies capture db_file by value because they run after this function has returned; a
// reference to the local would dangle.
void register_retention_and_maintenance(commands::CommandRegistry& registry, const commands::Services& services) {
  const std::filesystem::path app_data = services.paths.app_data;
  const std::optional<std::filesystem::path> db_file = database_file(app_data);

  set_store_body(registry, "get_retention_config", app_data,
                 [](Database& db, const CommandArgs&) -> CommandResult { return Json(read_retention_days(db)); });
  set_store_body(registry, "get_session_retention_config", app_data, [](Database& db, const CommandArgs&) -> CommandResult {
    return Json(read_session_retention_days(db));
  });
  set_store_body(registry, "set_retention_config", app_data,
                 [](Database& db, const CommandArgs& a) { return store_days(db, a, store_retention_days); });
  set_store_body(registry, "set_session_retention_config", app_data,
                 [](Database& db, const CommandArgs& a) { return store_days(db, a, store_session_retention_days); });

  // The cleanup gets the optional path as it is, so a missing folder does not stop it from being
  // called.
  set_store_body(registry, "run_retention_cleanup_cmd", app_data,
                 [db_file](Database& db, const CommandArgs&) -> CommandResult {
                   PALOX_TRY_ASSIGN(auto cleanup, run_retention_cleanup(db, db_file));
                   return Json(retention_cleanup_json(cleanup));
                 });

  // Without a path dbSizeBytes is 0 while the row counts still come from the connection. A failing
  // count falls back to 0 too, so this body has no error branch.
  set_store_body(registry, "get_db_stats_cmd", app_data, [db_file](Database& db, const CommandArgs&) -> CommandResult {
    return Json(db_stats_json(read_db_stats(db, db_file)));
  });

  set_store_body(registry, "vacuum_db_cmd", app_data, [db_file](Database& db, const CommandArgs&) -> CommandResult {
    // vacuum_database measures the file before and after the rebuild, so the path must exist
    // before it is dereferenced.
    if (!db_file) return std::unexpected(std::string(kNoAppDataText));
    PALOX_TRY_ASSIGN(auto change, vacuum_database(db, *db_file));
    return Json(size_change_json(change));
  });

  set_store_body(registry, "export_db_backup_cmd", app_data,
                 [db_file, downloads = services.paths.downloads](Database& db, const CommandArgs&) -> CommandResult {
                   // The path is only tested here: the copy itself is made by SQLite over the open
                   // connection, not by reading the file.
                   if (!db_file) return std::unexpected(std::string(kNoAppDataText));
                   // The clock is read on each call, so the name carries the day of the backup and
                   // not of the registration. A second backup on that day finds the name taken and
                   // gets "-2" before ".db"; the answer is the name really used.
                   PALOX_TRY_ASSIGN(auto name,
                                    export_backup(db, downloads, backup_file_name(std::chrono::system_clock::now())));
                   return Json(name);
                 });
}

}  // namespace

void register_database_commands(commands::CommandRegistry& registry, const commands::Services& services) {
  const std::filesystem::path app_data = services.paths.app_data;
  register_retention_and_maintenance(registry, services);
  register_session_commands(registry, services);
  register_chart_archive_command(registry, services);
  register_session_result_commands(registry, services);

  set_store_body(registry, "insert_vozedudoz_batch_cmd", app_data,
                 [](Database& db, const CommandArgs& a) -> CommandResult {
                   // The whole text is parsed before the insert starts, so a batch that fails to
                   // parse writes no rows.
                   PALOX_TRY_ASSIGN(auto samples, parse_vozedudoz_samples(a.text("samplesJson")));
                   PALOX_TRY_ASSIGN(auto stored, insert_vozedudoz_samples_batch(db, a.text("deviceId"), samples));
                   return Json(stored);
                 });

  set_store_body(registry, "insert_ping_batch_cmd", app_data, [](Database& db, const CommandArgs& a) -> CommandResult {
    PALOX_TRY_ASSIGN(auto samples, parse_ping_samples(a.text("samplesJson")));
    PALOX_TRY_ASSIGN(auto stored, insert_ping_samples_batch(db, a.text("deviceId"), samples));
    return Json(stored);
  });

  set_store_body(registry, "query_vozedudoz_cmd", app_data, [](Database& db, const CommandArgs& a) {
    // The default stands in only when opt_u32 yields no value; a 0 that it does yield goes to the
    // query as 0.
    const std::uint32_t limit = a.opt_u32("limit").value_or(kDefaultTelemetryLimit);
    return json_text(query_vozedudoz(db, a.text("deviceId"), a.integer("fromTs"), a.integer("toTs"), limit),
                     write_vozedudoz_rows_json);
  });

  set_store_body(registry, "query_chart_backfill_cmd", app_data, [](Database& db, const CommandArgs& a) {
    return json_text(query_chart_backfill(db, a.text("deviceId"), a.integer("fromTs"), a.integer("toTs")),
                     write_chart_points_json);
  });

  // The return type is spelled out because the body returns both std::unexpected and the result of
  // json_text, from which a lambda cannot deduce one type.
  set_store_body(registry, "query_chart_backfill_bucketed_cmd", app_data,
                 [](Database& db, const CommandArgs& a) -> CommandResult {
                   if (auto fault = bucket_argument_fault(a)) return std::unexpected(*fault);
                   return json_text(query_chart_backfill_bucketed(db, a.text("deviceId"), a.integer("fromTs"),
                                                                  a.integer("toTs"), a.integer("bucketMs")),
                                    write_chart_points_json);
                 });

  set_store_body(registry, "query_vozedudoz_bounds_cmd", app_data,
                 [](Database& db, const CommandArgs& a) -> CommandResult {
                   PALOX_TRY_ASSIGN(auto bounds, query_vozedudoz_bounds(db, a.text("deviceId")));
                   // Integers need no escaping, so the pair is joined by hand: bounds 1000 and
                   // 5000 give the text [1000,5000].
                   return Json("[" + std::to_string(bounds.first) + "," + std::to_string(bounds.second) + "]");
                 });

  // Takes no limit argument; the cap on the number of rows is fixed inside the query.
  set_store_body(registry, "query_ping_samples_cmd", app_data, [](Database& db, const CommandArgs& a) {
    return json_text(query_ping_samples(db, a.text("deviceId"), a.integer("fromTs"), a.integer("toTs")),
                     write_ping_samples_json);
  });

  set_store_body(registry, "query_ping_samples_bucketed_cmd", app_data,
                 [](Database& db, const CommandArgs& a) -> CommandResult {
                   if (auto fault = bucket_argument_fault(a)) return std::unexpected(*fault);
                   // The rows are PingBucket aggregates and not raw samples, hence a different
                   // writer from the unbucketed command.
                   return json_text(query_ping_samples_bucketed(db, a.text("deviceId"), a.integer("fromTs"),
                                                                a.integer("toTs"), a.integer("bucketMs")),
                                    write_ping_bucket_rows_json);
                 });

  set_store_body(registry, "query_router_snapshots_cmd", app_data, [](Database& db, const CommandArgs& a) {
    return json_text(query_router_snapshots(db, a.text("deviceId"), a.integer("fromTs"), a.integer("toTs")),
                     write_router_snapshots_json);
  });

  // Same arguments as the snapshots command but another row shape, so the query and its writer
  // have to be changed as a pair.
  set_store_body(registry, "query_router_metrics_cmd", app_data, [](Database& db, const CommandArgs& a) {
    return json_text(query_router_metrics(db, a.text("deviceId"), a.integer("fromTs"), a.integer("toTs")),
                     write_router_metric_rows_json);
  });
}

}  // namespace palox::database
