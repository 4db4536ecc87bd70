#include "store/database/retention.h"

#include <sqlite3.h>

#include <iterator>
#include <limits>
#include <optional>
#include <string>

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

// Old rows go a step at a time, each step its own statement and its own take of the lock, so
// that the loop's writes go between the steps: one statement over the weeks that a first pass
// finds (46 days of a 60-day store at the default 14) held the lock for half a minute.
constexpr std::int64_t kDeleteStep = 2000;

struct Deletion {
  std::string_view sql;  // ?1 the cut-off, ?2 the rows of one step
  std::string_view failure;
};

constexpr Deletion kDeletions[] = {
    {"DELETE FROM vozedudoz_samples WHERE rowid IN (SELECT rowid FROM vozedudoz_samples WHERE timestamp < ?1 AND "
     "session_id IS NULL LIMIT ?2)",
     "Retention cleanup failed: "},
    {"DELETE FROM ping_samples WHERE rowid IN (SELECT rowid FROM ping_samples WHERE timestamp < ?1 AND "
     "session_id IS NULL LIMIT ?2)",
     "Retention ping cleanup failed: "},
    {"DELETE FROM router_snapshots WHERE rowid IN (SELECT rowid FROM router_snapshots WHERE timestamp < ?1 AND "
     "session_id IS NULL LIMIT ?2)",
     "Retention router cleanup failed: "},
    {"DELETE FROM sessions WHERE rowid IN (SELECT rowid FROM sessions WHERE type = 'auto' AND start_time < ?1 "
     "LIMIT ?2)",
     "Retention session cleanup failed: "},
};

// One step of a deletion: at most kDeleteStep rows before the cut-off; answers the rows removed.
Result<std::int64_t> delete_step(Connection& conn, std::string_view sql, std::int64_t cutoff) {
  PALOX_TRY_ASSIGN(auto stmt, conn.cached(sql));
  PALOX_TRY(stmt->bind_integer(1, cutoff));
  PALOX_TRY(stmt->bind_integer(2, kDeleteStep));
  PALOX_TRY(stmt->execute());
  return sqlite3_changes64(conn.raw());
}

// A deletion step after step until a step finds fewer rows than it may take; answers the rows
// removed. Each step stands once done; a step that meets another program's lock is tried again.
Result<std::int64_t> delete_in_steps(Database& db, std::string_view sql, std::int64_t cutoff) {
  std::int64_t total = 0;
  for (;;) {
    PALOX_TRY_ASSIGN(const std::int64_t deleted, db.write([&](Connection& conn) { return delete_step(conn, sql, cutoff); }));
    total += deleted;
    if (deleted < kDeleteStep) return total;
    db.let_waiters_in();
  }
}

// The free pages go back a step at a time as well, after the checkpoint: all the free pages of
// a first pass in one statement held the lock for about 20 s (a page takes about 0.4 ms here,
// so 40 a step). Stops when a step frees nothing
// (a file not in incremental auto-vacuum mode keeps its free pages).
constexpr int kVacuumStep = 40;

Status give_pages_back(Database& db) {
  PALOX_TRY(db.write([](Connection& conn) { return conn.exec("PRAGMA wal_checkpoint(TRUNCATE);"); }));
  std::optional<std::int64_t> before;
  for (;;) {
    PALOX_TRY_ASSIGN(const std::int64_t left, db.write([](Connection& conn) -> Result<std::int64_t> {
      PALOX_TRY(conn.exec("PRAGMA incremental_vacuum(" + std::to_string(kVacuumStep) + ");"));
      PALOX_TRY_ASSIGN(auto count, conn.prepare("PRAGMA freelist_count"));
      PALOX_TRY_ASSIGN(const bool row, count.step());
      return row ? count.integer(0) : Result<std::int64_t>(0);
    }));
    if (left == 0 || (before && left >= *before)) return {};
    before = left;
    db.let_waiters_in();
  }
}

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
  auto metrics = delete_in_steps(
      db, "DELETE FROM router_metrics WHERE rowid IN (SELECT rowid FROM router_metrics WHERE timestamp < ?1 LIMIT ?2)",
      now - kRouterMetricsRetentionMs);
  if (!metrics) return std::unexpected("Retention router metrics cleanup failed: " + metrics.error());
  if (days < 1) return 0;

  const std::int64_t cutoff = now - static_cast<std::int64_t>(days) * kDayMs;
  std::int64_t total = 0;
  for (const Deletion& deletion : kDeletions) {
    auto deleted = delete_in_steps(db, deletion.sql, cutoff);
    if (!deleted) return std::unexpected(std::string(deletion.failure) + deleted.error());
    total += *deleted;
  }
  // Only a pass that deleted something gives pages back; a failure here costs only space.
  if (total > 0) {
    if (auto shrunk = give_pages_back(db); !shrunk)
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
