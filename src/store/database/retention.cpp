#include "store/database/retention.h"

#include <sqlite3.h>

#include <iterator>
#include <limits>

#include "store/database/maintenance.h"
#include "store/database/query_support.h"
#include "store/database/row_json.h"

namespace palox::database {
namespace {

constexpr std::string_view kReadDaysSql =
    "SELECT COALESCE((SELECT CAST(summary_json AS INTEGER) FROM sessions WHERE id = ?2), ?1)";

// The one value of the read, or the default on any failure (logged: the default then rules).
std::int32_t read_days_row(Connection& conn, std::string_view id, std::int32_t fallback) {
  auto failed = [&](const std::string& error) {
    utils::log_line("[Database] Reading " + std::string(id) + " failed, using " + std::to_string(fallback) +
                    " days: " + error);
    return fallback;
  };
  auto stmt = conn.prepare(kReadDaysSql);
  if (!stmt) return failed(stmt.error());
  Status bound = stmt->bind_integer(1, fallback);
  if (bound) bound = stmt->bind_text(2, id);
  if (!bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  if (!*row) return fallback;
  auto value = stmt->integer(0);
  if (!value) return failed(value.error());
  if (*value < std::numeric_limits<std::int32_t>::min() || *value > std::numeric_limits<std::int32_t>::max())
    return fallback;  // a stored text that is no 32-bit count counts as absent
  return static_cast<std::int32_t>(*value);
}

Status store_days_row(Database& db, std::string_view id, std::int32_t days, std::string_view failure) {
  static constexpr std::string_view kSql =
      "INSERT INTO sessions (id, device_id, name, start_time, status, type, summary_json) "
      "VALUES (?2, '__system', NULL, 0, 'system', 'system', ?1) "
      "ON CONFLICT(id) DO UPDATE SET summary_json = ?1";
  return db.write([&](Connection& conn) -> Status {
    auto stmt = conn.prepare(kSql);
    Status done = stmt ? Status{} : Status(std::unexpected(stmt.error()));
    if (done) done = Binder(*stmt).text(std::to_string(days)).text(id).status();
    if (done) done = stmt->execute();
    if (!done) return std::unexpected(std::string(failure) + done.error());
    return {};
  });
}

// Runs one DELETE with the cut-off as ?1 and answers the rows it removed.
Result<std::int64_t> delete_before(Connection& conn, std::string_view sql, std::int64_t cutoff) {
  PALOX_TRY_ASSIGN(auto stmt, conn.prepare(sql));
  PALOX_TRY(stmt.bind_integer(1, cutoff));
  PALOX_TRY(stmt.execute());
  return sqlite3_changes64(conn.raw());
}

struct Deletion {
  std::string_view sql;
  std::string_view failure;
};

constexpr Deletion kDeletions[] = {
    {"DELETE FROM vozedudoz_samples WHERE timestamp < ?1 AND session_id IS NULL", "Retention cleanup failed: "},
    {"DELETE FROM ping_samples WHERE timestamp < ?1 AND session_id IS NULL", "Retention ping cleanup failed: "},
    {"DELETE FROM router_snapshots WHERE timestamp < ?1 AND session_id IS NULL", "Retention router cleanup failed: "},
    {"DELETE FROM sessions WHERE type = 'auto' AND start_time < ?1", "Retention session cleanup failed: "},
};

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void run_pass(const DatabaseSource& source, const LogSink& log, std::string_view failure) {
  auto db = source();
  if (!db) return;
  auto pass = apply_retention(**db, read_retention_days(**db));
  if (!pass) log(std::string(failure) + pass.error());
}

// The edge of a retention thread: nothing thrown inside leaves it unreported.
template <class Body>
void guard_thread(const LogSink& log, std::string_view which, Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    log("[Database] Retention thread (" + std::string(which) + ") failed: " + e.what());
  } catch (...) {
    log("[Database] Retention thread (" + std::string(which) + ") failed: unknown exception");
  }
}

}  // namespace

std::int32_t read_retention_days(Connection& conn) {
  return read_days_row(conn, kRetentionConfigId, kDefaultRetentionDays);
}

std::int32_t read_retention_days(Database& db) {
  return db.with_connection([](Connection& conn) { return read_retention_days(conn); });
}

std::int32_t read_session_retention_days(Database& db) {
  return db.with_connection(
      [](Connection& conn) { return read_days_row(conn, kSessionRetentionConfigId, kDefaultSessionRetentionDays); });
}

Status store_retention_days(Database& db, std::int32_t days) {
  return store_days_row(db, kRetentionConfigId, days, "Set retention failed: ");
}

Status store_session_retention_days(Database& db, std::int32_t days) {
  return store_days_row(db, kSessionRetentionConfigId, days, "Set session retention failed: ");
}

Result<std::int64_t> apply_retention_at(Database& db, std::int32_t days, std::int64_t now) {
  auto metrics = db.write([&](Connection& conn) {
    return delete_before(conn, "DELETE FROM router_metrics WHERE timestamp < ?1", now - kRouterMetricsRetentionMs);
  });
  if (!metrics) return std::unexpected("Retention router metrics cleanup failed: " + metrics.error());
  if (days < 1) return 0;

  const std::int64_t cutoff = now - static_cast<std::int64_t>(days) * kDayMs;
  // Each deletion stands once done: a try that meets another program's lock goes on from the
  // one that met it, and the count is of every try.
  std::int64_t total = 0;
  std::size_t next = 0;
  PALOX_TRY(db.write([&](Connection& conn) -> Status {
    for (; next < std::size(kDeletions); ++next) {
      auto deleted = delete_before(conn, kDeletions[next].sql, cutoff);
      if (!deleted) return std::unexpected(std::string(kDeletions[next].failure) + deleted.error());
      total += *deleted;
    }
    return {};
  }));
  // Only a pass that deleted something gives pages back; a failure here costs only space.
  if (total > 0) {
    if (auto shrunk = db.write([](Connection& conn) {
          return conn.exec("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA incremental_vacuum;");
        });
        !shrunk)
      utils::log_line("[Database] Retention space release failed: " + shrunk.error());
  }
  return total;
}

Result<std::int64_t> apply_retention(Database& db, std::int32_t days) { return apply_retention_at(db, days, now_ms()); }

Result<RetentionCleanup> run_retention_cleanup(Database& db, const std::optional<std::filesystem::path>& db_file) {
  RetentionCleanup cleanup;
  if (db_file) cleanup.before_bytes = database_size_on_disk(*db_file);
  PALOX_TRY_ASSIGN(auto deleted, apply_retention(db, read_retention_days(db)));
  cleanup.deleted_rows = deleted;
  if (db_file) cleanup.after_bytes = database_size_on_disk(*db_file);
  return cleanup;
}

std::string retention_cleanup_json(const RetentionCleanup& cleanup) {
  std::string out;
  {
    JsonObjectWriter object(out);
    object.integer("deletedRows", cleanup.deleted_rows);
    object.integer("beforeBytes", static_cast<std::int64_t>(cleanup.before_bytes));
    object.integer("afterBytes", static_cast<std::int64_t>(cleanup.after_bytes));
  }
  return out;
}

bool StopSignal::wait_for(std::chrono::milliseconds period) {
  std::unique_lock lock(mutex_);
  return !woken_.wait_for(lock, period, [this] { return stopped_; });
}

void StopSignal::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  woken_.notify_all();
}

void run_startup_retention(const DatabaseSource& source, const LogSink& log) {
  guard_thread(log, "startup", [&] { run_pass(source, log, "Retention cleanup failed: "); });
}

void run_daily_retention(const DatabaseSource& source, const std::function<bool()>& wait_period, const LogSink& log) {
  guard_thread(log, "daily", [&] {
    while (wait_period()) run_pass(source, log, "Daily retention cleanup failed: ");
  });
}

}  // namespace palox::database
