// Statistics, VACUUM and the backup copy.
#include "store/database/maintenance.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include <gtest/gtest.h>

#include "store/database/retention.h"
#include "database_test_support.h"

namespace palox::database {
namespace {

using namespace testing;
namespace fs = std::filesystem;

using Store = TempStore;

void write_bytes(const fs::path& file, std::size_t count) { std::ofstream(file) << std::string(count, 'x'); }

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DbStatsTest, SmallFixtureGivesTheWholeObject) {
  Store s;
  ASSERT_TRUE(store_retention_days(*s.db, 30));
  ASSERT_TRUE(store_session_retention_days(*s.db, 90));
  s.sql("INSERT INTO vozedudoz_samples (timestamp, device_id) VALUES (2000, 'd'), (1000, 'd'), (3000, 'e')");
  s.sql("INSERT INTO ping_samples (device_id, timestamp, address, target_key) VALUES ('d', 1, 'a', 'k')");
  // Only sessions with an end count towards the duration: 61000 - 1000 for closed plus 10 for x_y
  // makes 60010, and recording adds nothing.
  s.sql("INSERT INTO sessions (id, device_id, start_time, end_time) VALUES ('closed', 'd', 1000, 61000), "
        "('recording', 'd', 5000, NULL), ('x_y', 'd', 0, 10)");
  s.sql("INSERT INTO session_markers (session_id, timestamp, type) VALUES ('closed', 2000, 'note')");

  const DbStats stats = read_db_stats(*s.db, s.file());
  const std::uint64_t size = database_size_on_disk(s.file());
  EXPECT_GT(size, 0u);
  EXPECT_EQ(db_stats_json(stats),
            R"({"vozedudozCount":3,"pingCount":1,"sessionCount":3,"markerCount":1,"outageCount":0,)"
            R"("oldestTimestamp":1000,"newestTimestamp":3000,"dbSizeBytes":)" +
                std::to_string(size) + R"(,"retentionDays":30,"totalSessionDurationMs":60010})");
}

TEST(DbStatsTest, EmptyStoreAndFailingQueriesFallBack) {
  Store s;
  // Without a file path the size is 0, and without a stored setting the retention is 14 days.
  EXPECT_EQ(db_stats_json(read_db_stats(*s.db, std::nullopt)),
            R"({"vozedudozCount":0,"pingCount":0,"sessionCount":0,"markerCount":0,"outageCount":0,)"
            R"("oldestTimestamp":null,"newestTimestamp":null,"dbSizeBytes":0,"retentionDays":14,)"
            R"("totalSessionDurationMs":0})");

  // Each figure falls back by itself: with these tables gone their counts are 0, and the ping row
  // is still counted.
  s.sql("DROP TABLE vozedudoz_samples; DROP TABLE session_markers; DROP TABLE sessions");
  s.sql("INSERT INTO ping_samples (device_id, timestamp, address, target_key) VALUES ('d', 1, 'a', 'k')");
  EXPECT_EQ(db_stats_json(read_db_stats(*s.db, std::nullopt)),
            R"({"vozedudozCount":0,"pingCount":1,"sessionCount":0,"markerCount":0,"outageCount":0,)"
            R"("oldestTimestamp":null,"newestTimestamp":null,"dbSizeBytes":0,"retentionDays":14,)"
            R"("totalSessionDurationMs":0})");
}

TEST(DbSizeTest, CountsTheFileAndItsCompanionsMissingOnesAsZero) {
  TempDir dir;
  const fs::path db = dir.path() / "palox.db";
  EXPECT_EQ(database_size_on_disk(db), 0u);
  write_bytes(db, 100);
  write_bytes(dir.path() / "palox.db-wal", 20);
  EXPECT_EQ(database_size_on_disk(db), 120u);
  write_bytes(dir.path() / "palox.db-shm", 3);
  EXPECT_EQ(database_size_on_disk(db), 123u);
}

TEST(VacuumTest, ReclaimsFreePagesAndKeepsTheRows) {
  Store s;
  // 3000 rows of 500 characters make about 1.5 MB, which is why more than 1000000 bytes can be
  // expected before the VACUUM.
  s.sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "INSERT INTO router_snapshots (device_id, timestamp, router_json) SELECT 'd', i, printf('%0500d', i) FROM n");
  // TRUNCATE moves the WAL into the main file and empties it, so the sizes measured later are not
  // blurred by WAL content.
  s.sql("PRAGMA wal_checkpoint(TRUNCATE)");
  // Ten rows remain. The pages of the deleted ones stay in the file as free pages until VACUUM
  // rebuilds it.
  s.sql("DELETE FROM router_snapshots WHERE timestamp > 10");
  s.sql("PRAGMA wal_checkpoint(TRUNCATE)");

  auto change = vacuum_database(*s.db, s.file());
  ASSERT_TRUE(change) << change.error();
  EXPECT_GT(change->before_bytes, 1'000'000u);
  EXPECT_LT(change->after_bytes, change->before_bytes / 4);
  EXPECT_EQ(change->after_bytes, database_size_on_disk(s.file()));
  EXPECT_EQ(single_value(*s.db, "SELECT COUNT(*) FROM router_snapshots"), "10");
  EXPECT_EQ(size_change_json({10, 4}), R"({"beforeBytes":10,"afterBytes":4})");
}

TEST(VacuumTest, FailureIsReportedAndTheDataStays) {
  Store s;
  s.sql("INSERT INTO vozedudoz_samples (timestamp, device_id) VALUES (1, 'd')");
  // The transaction is opened on the store's own connection, where SQLite then refuses VACUUM.
  // ROLLBACK comes before the assertions so that a failing one does not leave it open.
  s.sql("BEGIN");
  auto change = vacuum_database(*s.db, s.file());
  s.sql("ROLLBACK");
  ASSERT_FALSE(change);
  EXPECT_EQ(change.error(), "VACUUM failed: cannot VACUUM from within a transaction");
  EXPECT_EQ(single_value(*s.db, "SELECT COUNT(*) FROM vozedudoz_samples"), "1");
}

// Rows of the copy, read through its own connection.
std::string copy_row_count(const fs::path& copy) {
  sqlite3* raw = nullptr;
  // Opened read-only, so a missing copy is an error and is not created as an empty database.
  EXPECT_EQ(sqlite3_open_v2(copy.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  std::string out = "<unreadable>";
  if (sqlite3_prepare_v2(raw, "SELECT COUNT(*) FROM vozedudoz_samples", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    out = std::to_string(sqlite3_column_int64(stmt, 0));
  }
  // The statement has to be finalized first, or sqlite3_close would refuse with SQLITE_BUSY.
  // Finalizing a null statement does nothing.
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
  return out;
}

TEST(BackupTest, CopyIsReadableAndNeverReplacesAFile) {
  Store s;
  s.sql("INSERT INTO vozedudoz_samples (timestamp, device_id) VALUES (1, 'd'), (2, 'd')");  // still in the WAL
  TempDir home;
  const fs::path downloads = home.path() / "Downloads";  // made by the backup

  auto first = export_backup(*s.db, downloads, "palox-backup-2025-03-07.db");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, "palox-backup-2025-03-07.db");
  // Both rows are in the copy although they had not left the WAL; copying the main file alone
  // would miss them.
  EXPECT_EQ(copy_row_count(downloads / *first), "2");

  s.sql("INSERT INTO vozedudoz_samples (timestamp, device_id) VALUES (3, 'd')");
  auto second = export_backup(*s.db, downloads, "palox-backup-2025-03-07.db");
  ASSERT_TRUE(second) << second.error();
  // A taken name gets a number before the extension, starting at 2 and going up to the first free
  // one; further down 3 is taken and 4 is used.
  EXPECT_EQ(*second, "palox-backup-2025-03-07-2.db");
  EXPECT_EQ(copy_row_count(downloads / *first), "2");
  EXPECT_EQ(copy_row_count(downloads / *second), "3");

  std::ofstream(downloads / "palox-backup-2025-03-07-3.db") << "user's own file";
  auto third = export_backup(*s.db, downloads, "palox-backup-2025-03-07.db");
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(*third, "palox-backup-2025-03-07-4.db");
  EXPECT_EQ(read_text(downloads / "palox-backup-2025-03-07-3.db"), "user's own file");
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Directory order is unspecified, so sorting makes the lists comparable. Names beginning with a
  // dot are listed too, which is how a partial file would show up.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(BackupTest, OnlyACompleteCopyGetsABackupName) {
  Store s;
  s.sql("INSERT INTO vozedudoz_samples (timestamp, device_id) VALUES (1, 'd')");
  TempDir home;
  const fs::path downloads = home.path() / "Downloads";
  fs::create_directories(downloads);
  const std::string partial = ".palox-backup-2025-03-07.db.partial";

  // The copy fails (no VACUUM inside a transaction): no file under either name.
  ASSERT_TRUE(s.db->with_connection([](Connection& c) { return c.exec("BEGIN"); }));
  auto failed = export_backup(*s.db, downloads, "palox-backup-2025-03-07.db");
  ASSERT_TRUE(s.db->with_connection([](Connection& c) { return c.exec("ROLLBACK"); }));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to copy database: cannot VACUUM from within a transaction");
  EXPECT_TRUE(names_in(downloads).empty());

  // What a backup killed half-way left: a partial file, or a link planted at its name.
  std::ofstream(downloads / partial) << "half a copy";
  // This file stays empty unless a backup writes through the link made below.
  std::ofstream(home.path() / "elsewhere") << "";
  // While the copy is being written (seen from SQLite's progress callback), only the hidden
  // name exists: a kill at that moment leaves nothing that looks like a backup.
  struct Watch {
    fs::path downloads;
    int calls = 0, final_name_seen = 0, partial_seen = 0;
  } watch{downloads};
  // A lambda without captures converts to the C function pointer SQLite wants, so the counters
  // travel through the void pointer.
  auto on_progress = [](void* w) {
    auto& seen = *static_cast<Watch*>(w);
    ++seen.calls;
    seen.final_name_seen += fs::exists(seen.downloads / "palox-backup-2025-03-07.db");
    seen.partial_seen += fs::exists(seen.downloads / ".palox-backup-2025-03-07.db.partial");
    // Zero lets the statement go on; another value would interrupt the copy.
    return 0;
  };
  s.db->with_connection([&](Connection& c) { sqlite3_progress_handler(c.raw(), 1, on_progress, &watch); });
  auto first = export_backup(*s.db, downloads, "palox-backup-2025-03-07.db");
  // The handler is removed before the second backup, during which the first one's final name
  // exists.
  s.db->with_connection([](Connection& c) { sqlite3_progress_handler(c.raw(), 0, nullptr, nullptr); });
  ASSERT_TRUE(first) << first.error();
  // Without a single call the zero for the final name would prove nothing.
  EXPECT_GT(watch.calls, 0);
  EXPECT_EQ(watch.final_name_seen, 0);
  EXPECT_GT(watch.partial_seen, 0);
  // create_symlink throws if the name is taken, so it also shows that the first backup left no
  // partial file behind.
  fs::create_symlink(home.path() / "elsewhere", downloads / partial);
  auto second = export_backup(*s.db, downloads, "palox-backup-2025-03-07.db");
  ASSERT_TRUE(second) << second.error();
  // The hyphen sorts before the dot, so the -2 name comes first.
  EXPECT_EQ(names_in(downloads), (std::vector<std::string>{"palox-backup-2025-03-07-2.db", "palox-backup-2025-03-07.db"}));
  EXPECT_EQ(copy_row_count(downloads / *first), "1");
  EXPECT_EQ(copy_row_count(downloads / *second), "1");
  EXPECT_EQ(fs::file_size(home.path() / "elsewhere"), 0u);
}

TEST(BackupTest, BadPlacesAndNamesHaveTheirTexts) {
  Store s;
  TempDir home;
  struct Case {
    fs::path downloads;
    std::string name;
    std::string expected;
  };
  // A folder cannot be made below a regular file, hence the "Not a directory" text.
  write_bytes(home.path() / "a-file", 1);
  const std::vector<Case> cases = {
      {"", "palox-backup-2025-03-07.db", "Failed to get Downloads directory: no Downloads folder"},
      {home.path() / "a-file" / "Downloads", "palox-backup-2025-03-07.db", "Failed to get Downloads directory: Not a directory"},
      {home.path(), "../palox-backup.db", "Failed to copy database: Invalid backup file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = export_backup(*s.db, c.downloads, c.name);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
  }
  // This is where the name with ../ would have ended up.
  EXPECT_FALSE(fs::exists(home.path().parent_path() / "palox-backup.db"));
}

TEST(BackupTest, FileNameCarriesTheLocalDate) {
  const char* old_tz = std::getenv("TZ");
  // Copied at once, because setenv may invalidate the pointer from getenv. old_tz is later used
  // only to tell unset from set.
  const std::string saved = old_tz != nullptr ? old_tz : "";
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  // 23:00 UTC on the 7th. In POSIX notation UTC-2 lies two hours ahead of UTC, so local time there
  // is 01:00 on the 8th.
  const auto march_7 = std::chrono::sys_days{std::chrono::year{2025} / 3 / 7} + std::chrono::hours{23};
  EXPECT_EQ(backup_file_name(march_7), "palox-backup-2025-03-07.db");
  ::setenv("TZ", "UTC-2", 1);  // two hours east: already the 8th
  ::tzset();
  EXPECT_EQ(backup_file_name(march_7), "palox-backup-2025-03-08.db");
  // The earlier zone is put back, or removed if there was none, because TZ belongs to the whole
  // process.
  if (old_tz != nullptr) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace palox::database
