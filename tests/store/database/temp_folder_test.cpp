// SQLite's temporary files go into the folder the program gives it: a VACUUM of a database
// larger than the page cache copies it through a temporary file, which must be opened there
// and not in the system's temporary folder. SQLite unlinks its temporary files as it opens
// them, so the test looks at the files the process holds open while the VACUUM runs.
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "database_test_support.h"
#include "store/database/maintenance.h"

namespace palox::database {
namespace {

// The folders of the files this process holds open, deleted ones included.
std::set<std::string> open_file_folders() {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    char target[4096];
    const ssize_t n = ::readlink(entry.path().c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    std::string path(target, static_cast<std::size_t>(n));
    if (path.ends_with(" (deleted)")) path.resize(path.size() - 10);
    if (!path.starts_with("/")) continue;
    out.insert(std::filesystem::path(path).parent_path().string());
  }
  return out;
}

TEST(SqliteTempFolder, AVacuumWritesItsTemporaryFileIntoTheGivenFolder) {
  testing::TempDir data, temp;
  const auto folder = temp.path() / "sqlite-temp";
  ASSERT_TRUE(use_temp_folder(folder));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  auto db = Database::open_file(data.path() / "palox.db");
  ASSERT_TRUE(db) << db.error();

  std::set<std::string> seen;
  (*db)->with_connection([&](Connection& c) {
    // Twelve megabytes of rows, past the page cache of the copy (2 MB by default): it spills to its file.
    EXPECT_TRUE(c.exec("PRAGMA cache_size = -64"));
    EXPECT_TRUE(c.exec("CREATE TABLE filler(x BLOB)"));
    EXPECT_TRUE(c.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000) "
                       "INSERT INTO filler SELECT randomblob(1000) FROM n"));
    sqlite3_progress_handler(
        c.raw(), 1000,
        [](void* out) {
          for (const auto& f : open_file_folders()) static_cast<std::set<std::string>*>(out)->insert(f);
          return 0;
        },
        &seen);
    return 0;
  });
  auto vacuumed = vacuum_database(**db, data.path() / "palox.db");
  (*db)->with_connection([](Connection& c) {
    sqlite3_progress_handler(c.raw(), 0, nullptr, nullptr);
    return 0;
  });
  ASSERT_TRUE(vacuumed) << vacuumed.error();
  EXPECT_TRUE(seen.contains(folder.string())) << "no temporary file in " << folder;
  const auto system_temp = std::filesystem::temp_directory_path().string();
  EXPECT_FALSE(seen.contains(system_temp)) << "a temporary file in " << system_temp;
  EXPECT_FALSE(seen.contains("/var/tmp"));
}

TEST(SqliteTempFolder, IsSetBeforeTheDatabaseOpens) {
  testing::TempDir data, temp;
  ASSERT_TRUE(open_database(data.path()));
  auto late = use_temp_folder(temp.path() / "late");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "The temporary folder is set before the database is opened");
}

}  // namespace
}  // namespace palox::database
