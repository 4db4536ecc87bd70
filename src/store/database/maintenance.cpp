#include "store/database/maintenance.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>

#include "platform/paths.h"
#include "store/database/retention.h"
#include "store/database/row_json.h"
#include "utils/atomic_write.h"
#include "utils/file_name.h"

namespace palox::database {
namespace fs = std::filesystem;
namespace {

constexpr int kMaxBackupNames = 1000;
// Leaves out the settings pseudo-rows; "_" is a LIKE wildcard, hence the escape.
const std::string kNotSettingsRow = " WHERE id NOT LIKE '\\_\\_%' ESCAPE '\\'";

std::uint64_t file_length(const fs::path& file) {
  std::error_code ec;
  const auto length = fs::file_size(file, ec);
  return ec ? 0 : length;
}

// The single value of a one-row query; nullopt on a NULL, and on a failure, which is logged.
std::optional<std::int64_t> scalar(Connection& conn, std::string_view sql) {
  auto failed = [sql](const std::string& error) -> std::optional<std::int64_t> {
    utils::log_line("[Database] Statistics query failed (" + std::string(sql) + "): " + error);
    return std::nullopt;
  };
  auto stmt = conn.prepare(sql);
  if (!stmt) return failed(stmt.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  if (!*row) return std::nullopt;
  auto value = stmt->opt_integer(0);
  if (!value) return failed(value.error());
  return *value;
}

std::int64_t count(Connection& conn, std::string_view sql) { return scalar(conn, sql).value_or(0); }

Status vacuum_into(Database& db, const fs::path& target) {
  return db.with_connection([&](Connection& conn) -> Status {
    PALOX_TRY_ASSIGN(auto stmt, conn.prepare("VACUUM INTO ?1"));
    PALOX_TRY(stmt.bind_text(1, target.string()));
    return stmt.execute();
  });
}

}  // namespace

std::uint64_t database_size_on_disk(const fs::path& db_file) {
  const std::string base = db_file.string();
  return file_length(db_file) + file_length(base + "-wal") + file_length(base + "-shm");
}

DbStats read_db_stats(Database& db, const std::optional<fs::path>& db_file) {
  return db.with_connection([&](Connection& conn) {
    DbStats stats;
    stats.vozedudoz_count = count(conn, "SELECT COUNT(*) FROM vozedudoz_samples");
    stats.ping_count = count(conn, "SELECT COUNT(*) FROM ping_samples");
    stats.session_count = count(conn, "SELECT COUNT(*) FROM sessions" + kNotSettingsRow);
    stats.marker_count = count(conn, "SELECT COUNT(*) FROM session_markers");
    stats.outage_count = count(conn, "SELECT COUNT(*) FROM outages");
    stats.oldest_timestamp = scalar(conn, "SELECT MIN(timestamp) FROM vozedudoz_samples");
    stats.newest_timestamp = scalar(conn, "SELECT MAX(timestamp) FROM vozedudoz_samples");
    if (db_file) stats.db_size_bytes = database_size_on_disk(*db_file);
    stats.retention_days = read_retention_days(conn);
    stats.total_session_duration_ms =
        count(conn,
              "SELECT COALESCE(SUM(CASE WHEN end_time IS NOT NULL THEN end_time - start_time ELSE 0 END), 0) "
              "FROM sessions" + kNotSettingsRow);
    return stats;
  });
}

std::string db_stats_json(const DbStats& stats) {
  std::string out;
  {
    JsonObjectWriter object(out);
    object.integer("vozedudozCount", stats.vozedudoz_count);
    object.integer("pingCount", stats.ping_count);
    object.integer("sessionCount", stats.session_count);
    object.integer("markerCount", stats.marker_count);
    object.integer("outageCount", stats.outage_count);
    object.opt_integer("oldestTimestamp", stats.oldest_timestamp);
    object.opt_integer("newestTimestamp", stats.newest_timestamp);
    object.integer("dbSizeBytes", static_cast<std::int64_t>(stats.db_size_bytes));
    object.integer("retentionDays", stats.retention_days);
    object.integer("totalSessionDurationMs", stats.total_session_duration_ms);
  }
  return out;
}

Result<SizeChange> vacuum_database(Database& db, const fs::path& db_file) {
  SizeChange change;
  change.before_bytes = database_size_on_disk(db_file);
  auto done = db.with_connection([](Connection& conn) -> Status {
    PALOX_TRY(conn.exec("VACUUM"));
    // In WAL mode the rebuilt pages sit in the WAL until a checkpoint; without it the
    // file would look as big as before. A failed checkpoint only delays the shrink.
    if (auto checkpoint = conn.exec("PRAGMA wal_checkpoint(TRUNCATE)"); !checkpoint)
      utils::log_line("[Database] Checkpoint after VACUUM failed: " + checkpoint.error());
    return {};
  });
  if (!done) return std::unexpected("VACUUM failed: " + done.error());
  change.after_bytes = database_size_on_disk(db_file);
  return change;
}

std::string size_change_json(const SizeChange& change) {
  std::string out;
  {
    JsonObjectWriter object(out);
    object.integer("beforeBytes", static_cast<std::int64_t>(change.before_bytes));
    object.integer("afterBytes", static_cast<std::int64_t>(change.after_bytes));
  }
  return out;
}

std::string backup_file_name(std::chrono::system_clock::time_point when) {
  return "palox-backup-" + utils::local_time_text(when, "%Y-%m-%d") + ".db";
}

Result<std::string> export_backup(Database& db, const fs::path& downloads, const std::string& file_name) {
  if (downloads.empty()) {
    return std::unexpected(std::string("Failed to get Downloads directory: no Downloads folder"));
  }
  if (auto ready = platform::ready_downloads(downloads); !ready)
    return std::unexpected("Failed to get Downloads directory: " + ready.error());
  std::error_code ec;
  if (auto safe = utils::check_safe_id(file_name, "backup file name"); !safe) {
    return std::unexpected("Failed to copy database: " + safe.error());
  }

  // The copy is built under a hidden name and gets its real one only when complete, so a
  // backup cut short (kill -9) never leaves a file that looks like a backup. One backup at a
  // time: the partial name is shared.
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);
  const fs::path partial = downloads / ("." + file_name + ".partial");
  // What an earlier cut-short backup left (or anything planted there) goes; it is never opened.
  if (::unlink(partial.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected("Failed to copy database: " + std::string(std::strerror(errno)));
  }
  auto remove_partial = [&partial] {
    if (::unlink(partial.c_str()) != 0 && errno != ENOENT)
      utils::log_line("[Database] Failed to remove " + partial.string() + ": " + std::strerror(errno));
  };
  // VACUUM INTO would make the copy readable by everyone (SQLite's own mode); the store's copy is
  // its owner's alone like the store, so the empty file is made first and SQLite fills it.
  const int made = utils::create_new_file(partial, utils::kOwnerOnly);
  if (made < 0) return std::unexpected("Failed to copy database: " + std::string(std::strerror(errno)));
  ::close(made);
  if (auto copied = vacuum_into(db, partial); !copied) {
    remove_partial();
    return std::unexpected("Failed to copy database: " + copied.error());
  }

  for (int attempt = 1; attempt <= kMaxBackupNames; ++attempt) {
    const std::string name = utils::numbered_file_name(file_name, attempt);
    if (auto safe = utils::check_safe_id(name, "backup file name"); !safe) {
      remove_partial();
      return std::unexpected("Failed to copy database: " + safe.error());
    }
    const fs::path target = downloads / name;
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    // An existing file is never replaced, not even one that appears after the check.
    auto moved = utils::move_without_replacing(partial, target);
    if (moved) return name;
    if (moved.error().code == EEXIST) continue;
    remove_partial();
    return std::unexpected("Failed to copy database: " + moved.error().text);
  }
  remove_partial();
  return std::unexpected("Failed to copy database: every backup name for " + file_name + " is taken");
}

}  // namespace palox::database
