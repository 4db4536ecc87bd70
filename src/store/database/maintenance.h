#pragma once
// What the data settings show and offer: the store's statistics, a full VACUUM and a
// backup copy in the Downloads folder.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "store/database/database.h"

namespace palox::database {

// The file plus its "-wal" and "-shm" companions; a missing or unreadable file counts 0.
std::uint64_t database_size_on_disk(const std::filesystem::path& db_file);

struct DbStats {
  std::int64_t vozedudoz_count = 0;
  std::int64_t ping_count = 0;
  std::int64_t session_count = 0;  // settings rows left out
  std::int64_t marker_count = 0;
  std::int64_t outage_count = 0;
  std::optional<std::int64_t> oldest_timestamp;
  std::optional<std::int64_t> newest_timestamp;
  std::uint64_t db_size_bytes = 0;
  std::int32_t retention_days = 0;
  std::int64_t total_session_duration_ms = 0;
};

// All values under one hold of the lock; a failing query gives its fallback. Size 0 without a path.
DbStats read_db_stats(Database& db, const std::optional<std::filesystem::path>& db_file);
std::string db_stats_json(const DbStats& stats);

struct SizeChange {
  std::uint64_t before_bytes = 0;
  std::uint64_t after_bytes = 0;
};
Result<SizeChange> vacuum_database(Database& db, const std::filesystem::path& db_file);
std::string size_change_json(const SizeChange& change);

// "palox-backup-" + the local date (%Y-%m-%d) + ".db".
std::string backup_file_name(std::chrono::system_clock::time_point when);

// Writes a consistent copy of the database into `downloads` (created when missing) and
// answers the file name. An existing file is never replaced: the copy takes the first
// free name of "<stem>.db", "<stem>-2.db", "<stem>-3.db", … The copy is built as the hidden
// ".<name>.partial" and renamed when complete; a failed copy leaves neither name behind.
Result<std::string> export_backup(Database& db, const std::filesystem::path& downloads, const std::string& file_name);

}  // namespace palox::database
