/*
 * Opens SQLite stores in temporary folders and checks the schema, the settings, the migration of
 * older files and the ways an open can fail. The migration tests first write an old file with
 * plain SQL, then open it through the store and compare tables, rows and log lines. The later
 * tests also use open_database and get_database, which share one handle for the whole process.
 * Their order therefore matters: the tests that expect a failed open must run before the one that
 * opens the shared store, because once it is set a further open simply succeeds.
 */
#include <unistd.h>

#include <fstream>

#include <sqlite3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/database/database.h"
#include "store/database/schema.h"
#include "database_test_support.h"

namespace palox::database {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TempDir;

// Sorted by name, because the tests compare it with a query that orders by name; a new table has
// to be added at its sorted place. SQLite creates sqlite_sequence itself as soon as a table uses
// AUTOINCREMENT.
const std::vector<std::string> kTables = {
    "app_meta",          "connection_events",  "diagnostic_results", "firmware_events",      "obstruction_snapshots",
    "outages",           "ping_hourly",        "ping_samples",       "router_metrics",       "router_snapshots",
    "session_markers",   "sessions",           "speed_test_results", "sqlite_sequence",      "vozedudoz_5min",
    "vozedudoz_hourly",  "vozedudoz_samples",  "weather_snapshots"};

// Opens palox.db in the given folder, collecting the store's log lines in the caller's vector or,
// without one, in a local that is dropped. It returns a value, so it cannot use ASSERT; a failed
// open is recorded as a test failure and gives null, which callers check before going on.
std::shared_ptr<Database> open_at(const TempDir& dir, std::vector<std::string>* log = nullptr) {
  std::vector<std::string> ignored;
  auto db = Database::open_file(dir.path() / "palox.db", testing::collect_log(log != nullptr ? *log : ignored));
  EXPECT_TRUE(db.has_value()) << (db ? "" : db.error());
  return db ? *db : nullptr;
}

TEST(SchemaTest, NewFileGetsTheWholeSchemaAndSettings) {
  TempDir dir;
  std::vector<std::string> log;
  auto db = open_at(dir, &log);
  ASSERT_TRUE(db);
  EXPECT_EQ(testing::column_values(*db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"), kTables);
  // The prefix keeps out the sqlite_autoindex entries that SQLite makes for UNIQUE and PRIMARY KEY
  // constraints, so only explicitly named indexes are compared.
  EXPECT_EQ(testing::column_values(*db, "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' "
                                        "ORDER BY name"),
            (std::vector<std::string>{
                "idx_connection_events_device", "idx_diagnostic_device", "idx_diagnostic_session",
                "idx_firmware_events_device", "idx_markers_session", "idx_obstruction_snapshots_device",
                "idx_outages_device", "idx_ping_hourly_device_time", "idx_ping_time", "idx_router_metrics_device_time",
                "idx_router_snapshots_device_time", "idx_router_snapshots_session", "idx_speed_test_device",
                "idx_vozedudoz_5min_device_time", "idx_vozedudoz_device_time", "idx_vozedudoz_hourly_device_time",
                "idx_vozedudoz_session_gps", "idx_vozedudoz_session_time", "idx_vozedudoz_time",
                "idx_weather_device_time", "idx_weather_snapshots_session"}));
  // The version a new file starts with is also the one the older files must reach after migration.
  EXPECT_EQ(testing::single_value(*db, "PRAGMA user_version"), "3");
  EXPECT_EQ(testing::single_value(*db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(testing::single_value(*db, "PRAGMA auto_vacuum"), "2");  // incremental
  // SQLite keeps this setting per connection, not in the file, so it has to be switched on at each
  // open; without it, deleting a session would leave its markers behind.
  EXPECT_EQ(testing::single_value(*db, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(testing::single_value(*db, "PRAGMA synchronous"), "1");  // normal
  // In milliseconds: how long a statement waits for a lock held by another connection before it
  // fails as busy.
  EXPECT_EQ(testing::single_value(*db, "PRAGMA busy_timeout"), "5000");
  // The whole log is compared, so any additional line on a fresh open fails the test.
  EXPECT_THAT(log, ElementsAre("[Database] Weather backfill: skipped (no NULL rows)"));
}

TEST(SchemaTest, ReopeningKeepsRowsAndCreatesNothingNew) {
  TempDir dir;
  std::string before;
  {
    // The inner scope drops this handle before the file is opened again, so the second open starts
    // from a closed store.
    auto db = open_at(dir);
    ASSERT_TRUE(db);
    ASSERT_TRUE(testing::exec(*db, "INSERT INTO vozedudoz_samples (timestamp, device_id) VALUES (1, 'd')"));
    // Joins the SQL of all schema entries into one text, a fingerprint that changes if a reopen
    // adds, drops or alters a table or index.
    before = testing::single_value(*db, "SELECT group_concat(sql, ';') FROM sqlite_master");
  }
  std::vector<std::string> log;
  auto db = open_at(dir, &log);
  ASSERT_TRUE(db);
  EXPECT_EQ(testing::single_value(*db, "SELECT group_concat(sql, ';') FROM sqlite_master"), before);
  EXPECT_EQ(testing::single_value(*db, "SELECT COUNT(*) FROM vozedudoz_samples"), "1");
  EXPECT_THAT(log, ElementsAre("[Database] Weather backfill: skipped (no NULL rows)"));
}

TEST(SchemaTest, DeletingASessionDeletesOnlyItsMarkers) {
  TempDir dir;
  auto db = open_at(dir);
  ASSERT_TRUE(db);
  // Both sessions get a marker, so the test can tell a cascade limited to s1 from one that clears
  // the table. The telemetry row also names s1 but must survive the delete.
  ASSERT_TRUE(testing::exec(*db,
                            "INSERT INTO sessions (id, device_id, start_time) VALUES ('s1', 'd', 0), ('s2', 'd', 0);"
                            "INSERT INTO session_markers (session_id, timestamp, type) VALUES ('s1', 1, 'note'), "
                            "('s2', 2, 'note');"
                            "INSERT INTO vozedudoz_samples (timestamp, device_id, session_id) VALUES (1, 'd', 's1');"
                            "DELETE FROM sessions WHERE id = 's1';"));
  EXPECT_EQ(testing::column_values(*db, "SELECT session_id FROM session_markers"), std::vector<std::string>{"s2"});
  EXPECT_EQ(testing::single_value(*db, "SELECT COUNT(*) FROM vozedudoz_samples"), "1");
}

// A first-generation file: weather rows without a device, sessions without snapshots,
// and none of the tables that came later.
const char* kVersion1 = R"SQL(
CREATE TABLE vozedudoz_samples (id INTEGER PRIMARY KEY, timestamp INTEGER NOT NULL, device_id TEXT NOT NULL,
  session_id TEXT, download REAL, upload REAL, latency REAL, drop_rate REAL, power REAL, satellites INTEGER,
  obstruction REAL, gps_lat REAL, gps_lon REAL, gps_alt REAL);
CREATE TABLE sessions (id TEXT PRIMARY KEY, device_id TEXT NOT NULL, name TEXT, start_time INTEGER NOT NULL,
  end_time INTEGER, status TEXT NOT NULL DEFAULT 'recording', type TEXT NOT NULL DEFAULT 'manual',
  polling_interval_ms INTEGER DEFAULT 1000, terminal_hardware TEXT, settings_json TEXT, summary_json TEXT);
CREATE TABLE weather_snapshots (id INTEGER PRIMARY KEY, session_id TEXT, timestamp INTEGER NOT NULL,
  weather_json TEXT NOT NULL);
CREATE TABLE vozedudoz_hourly (id INTEGER PRIMARY KEY, device_id TEXT NOT NULL, bucket_ts INTEGER NOT NULL,
  sample_count INTEGER NOT NULL, UNIQUE(device_id, bucket_ts));
INSERT INTO vozedudoz_samples (timestamp, device_id, download) VALUES (1000, 'dish-a', 50.5), (5000, 'dish-b', 60.0);
INSERT INTO sessions (id, device_id, start_time, summary_json) VALUES ('sess_1', 'dish-a', 900, '{"x":1}');
INSERT INTO weather_snapshots (timestamp, weather_json) VALUES (2000, '{"t":1}'), (6000, '{"t":2}'), (10, '{"t":0}');
INSERT INTO vozedudoz_hourly (device_id, bucket_ts, sample_count) VALUES ('dish-a', 3600000, 1), ('dish-b', 7200000, 1);
PRAGMA user_version = 1;
)SQL";

// A second-generation file: weather rows carry a device, sessions still lack snapshots.
const char* kVersion2 = R"SQL(
CREATE TABLE sessions (id TEXT PRIMARY KEY, device_id TEXT NOT NULL, name TEXT, start_time INTEGER NOT NULL,
  end_time INTEGER, status TEXT NOT NULL DEFAULT 'recording', type TEXT NOT NULL DEFAULT 'manual',
  polling_interval_ms INTEGER DEFAULT 1000, terminal_hardware TEXT, settings_json TEXT, summary_json TEXT);
CREATE TABLE weather_snapshots (id INTEGER PRIMARY KEY, session_id TEXT, device_id TEXT, timestamp INTEGER NOT NULL,
  weather_json TEXT NOT NULL);
CREATE TABLE ping_samples (id INTEGER PRIMARY KEY AUTOINCREMENT, device_id TEXT NOT NULL, session_id TEXT,
  timestamp INTEGER NOT NULL, address TEXT NOT NULL, target_key TEXT NOT NULL, service TEXT, location TEXT,
  latency_ms REAL, success INTEGER NOT NULL DEFAULT 0);
INSERT INTO sessions (id, device_id, start_time) VALUES ('sess_2', 'dish-a', 1);
INSERT INTO weather_snapshots (device_id, timestamp, weather_json) VALUES ('dish-a', 5, '{}'), ('', 7, '{}');
INSERT INTO ping_samples (device_id, timestamp, address, target_key, success) VALUES ('dish-a', 3, '1.1.1.1', 'cf', 1);
PRAGMA user_version = 2;
)SQL";

TEST(SchemaTest, FirstGenerationFileIsMigratedAndItsWeatherRepaired) {
  TempDir dir;
  // Writes the old file without going through the store, so that the open below is the first to
  // see version 1 and has to migrate it.
  testing::raw_exec(dir.path() / "palox.db", kVersion1);
  std::vector<std::string> log;
  auto db = open_at(dir, &log);
  ASSERT_TRUE(db);
  EXPECT_EQ(testing::column_values(*db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"), kTables);
  EXPECT_EQ(testing::single_value(*db, "PRAGMA user_version"), "3");
  // The weather table already exists in the old file without this index, so creating missing
  // tables alone would not bring it.
  EXPECT_EQ(testing::single_value(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name='idx_weather_device_time'"), "1");
  // The old sessions table has no snapshot_json column. The query fails if migration did not add
  // it, and the existing row must show NULL there while keeping its summary.
  EXPECT_EQ(testing::single_value(*db, "SELECT summary_json || '|' || IFNULL(snapshot_json, 'NULL') FROM sessions"),
            "{\"x\":1}|NULL");
  EXPECT_EQ(testing::column_values(*db, "SELECT download FROM vozedudoz_samples ORDER BY id"),
            (std::vector<std::string>{"50.5", "60.0"}));
  // 2000 follows dish-a's sample, 6000 dish-b's; 10 predates every sample and, with two
  // hourly devices, no single-device fallback applies.
  EXPECT_EQ(testing::column_values(*db, "SELECT device_id FROM weather_snapshots ORDER BY timestamp"),
            (std::vector<std::string>{"unknown", "dish-a", "dish-b"}));
  // The counts add up: of 3 rows, 2 are matched by samples, 0 by hourly rows and 1 is left over.
  // The hourly step finds nothing because the remaining weather row has timestamp 10, while the
  // buckets start at 3600000 and 7200000.
  EXPECT_THAT(log, ElementsAre("[Database] Weather backfill: 3 rows to process",
                               "[Database] Weather backfill: 2 rows updated via vozedudoz_samples",
                               "[Database] Weather backfill: 0 rows updated via vozedudoz_hourly",
                               "[Database] Weather backfill: 1 rows could not be matched (set to 'unknown')",
                               "[Database] Weather backfill: complete"));
  std::vector<std::string> again;
  // Releases the first handle before the reopen. Assigning the new one directly would keep both
  // open at once, because the right-hand side is evaluated first.
  db.reset();
  db = open_at(dir, &again);
  // A second open finds nothing to do: the row marked 'unknown' is no longer NULL, so it does not
  // enter the backfill again.
  EXPECT_THAT(again, ElementsAre("[Database] Weather backfill: skipped (no NULL rows)"));
}

TEST(SchemaTest, SingleHourlyDeviceFillsWhatTheSamplesCannot) {
  TempDir dir;
  // Leaves dish-a as the only hourly device. Its bucket at 100000 still lies after the weather row
  // at 10, so the time match fails as before and only the single-device fallback can fill that
  // row.
  testing::raw_exec(dir.path() / "palox.db", std::string(kVersion1) +
                                                 "DELETE FROM vozedudoz_hourly WHERE device_id = 'dish-b';"
                                                 "UPDATE vozedudoz_hourly SET bucket_ts = 100000;");
  std::vector<std::string> log;
  auto db = open_at(dir, &log);
  ASSERT_TRUE(db);
  EXPECT_EQ(testing::column_values(*db, "SELECT device_id FROM weather_snapshots ORDER BY timestamp"),
            (std::vector<std::string>{"dish-a", "dish-a", "dish-b"}));
  // Again 2 + 0 + 1 = 3 rows, but the last is now counted under the fallback, and no line about
  // unmatched rows appears.
  EXPECT_THAT(log, ElementsAre("[Database] Weather backfill: 3 rows to process",
                               "[Database] Weather backfill: 2 rows updated via vozedudoz_samples",
                               "[Database] Weather backfill: 0 rows updated via vozedudoz_hourly",
                               "[Database] Weather backfill: 1 rows updated via single-device fallback",
                               "[Database] Weather backfill: complete"));
}

TEST(SchemaTest, SecondGenerationFileKeepsItsRowsAndGainsSnapshots) {
  TempDir dir;
  // This file has no telemetry or hourly table at all, so the backfill can only work if those
  // tables are created before it runs.
  testing::raw_exec(dir.path() / "palox.db", kVersion2);
  auto db = open_at(dir);
  ASSERT_TRUE(db);
  EXPECT_EQ(testing::column_values(*db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"), kTables);
  // The statement itself is the check: it fails with an unknown column unless migration added
  // snapshot_json.
  ASSERT_TRUE(testing::exec(*db, "UPDATE sessions SET snapshot_json = '{}'"));
  EXPECT_EQ(testing::single_value(*db, "SELECT id FROM sessions"), "sess_2");
  EXPECT_EQ(testing::single_value(*db, "SELECT address FROM ping_samples"), "1.1.1.1");
  // The empty device counts as missing; no sample or hourly row exists, so it is unknown.
  EXPECT_EQ(testing::column_values(*db, "SELECT device_id FROM weather_snapshots ORDER BY timestamp"),
            (std::vector<std::string>{"dish-a", "unknown"}));
}

TEST(OpenDatabaseTest, AReaderOfItsOwnReadsBesideAnOpenWriteAndWritesNothing) {
  TempDir dir;
  auto db = open_at(dir);
  ASSERT_TRUE(db);
  // Committed before the reader opens, so the reader has a settled value to see while the later
  // write is still pending.
  ASSERT_TRUE(db->with_connection([](Connection& c) { return c.exec("INSERT INTO app_meta VALUES ('k', 'v')"); }));
  auto reader = db->open_reader();
  ASSERT_TRUE(reader) << reader.error();
  ASSERT_NE(*reader, nullptr);
  // Prepares a new statement on each call, so every read looks at the state of that moment. A
  // failed prepare, a failed step or a missing row gives "none", which matches neither expected
  // value.
  auto read = [&] {
    auto stmt = (*reader)->prepare("SELECT value FROM app_meta WHERE key = 'k'");
    return stmt && stmt->step().value_or(false) ? stmt->text(0).value_or("") : std::string("none");
  };
  // The store's lock is held and a write transaction open on its connection meanwhile.
  db->with_connection([&](Connection& c) {
    // BEGIN IMMEDIATE takes the write lock at once. In WAL mode a reader then still sees the last
    // committed value, here v, until the COMMIT. An ASSERT that fails in here leaves only the
    // lambda, and the test goes on after it.
    ASSERT_TRUE(c.exec("BEGIN IMMEDIATE; UPDATE app_meta SET value = 'w' WHERE key = 'k'"));
    EXPECT_EQ(read(), "v");
    ASSERT_TRUE(c.exec("COMMIT"));
  });
  EXPECT_EQ(read(), "w");
  // The reader must refuse writes; the count below confirms that the row is still there.
  EXPECT_FALSE((*reader)->exec("DELETE FROM app_meta"));
  EXPECT_EQ(testing::single_value(*db, "SELECT COUNT(*) FROM app_meta WHERE key = 'k'"), "1");
}

// The store holds the dish's positions and the user's places: no other local user reads it.
TEST(OpenDatabaseTest, TheStoreAndItsCompanionsAreTheOwnersAlone) {
  namespace fs = std::filesystem;
  // Masks the mode to the owner, group and other bits, so that special bits such as setgid do not
  // disturb the comparison.
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  const auto owner = fs::perms::owner_read | fs::perms::owner_write;
  TempDir dir;
  {
    // The handle stays open during the checks, because SQLite normally deletes the -wal and -shm
    // files when the last connection closes.
    auto db = open_at(dir);
    ASSERT_TRUE(db);
    // A write makes sure that the companion files exist before their modes are checked.
    ASSERT_TRUE(db->with_connection([](Connection& c) { return c.exec("INSERT INTO app_meta VALUES ('k', 'v')"); }));
    for (const char* name : {"palox.db", "palox.db-wal", "palox.db-shm"}) {
      ASSERT_TRUE(fs::exists(dir.path() / name)) << name;
      EXPECT_EQ(mode(dir.path() / name), owner) << name;
    }
  }
  // Files an earlier version made readable by everyone are narrowed when the store opens them.
  for (const char* name : {"palox.db", "palox.db-wal", "palox.db-shm"})
    if (fs::exists(dir.path() / name)) fs::permissions(dir.path() / name, fs::perms::owner_read | fs::perms::owner_write |
                                                                          fs::perms::group_read | fs::perms::others_read);
  // Reopening has to bring the widened files back to owner-only access and still read the row
  // stored before.
  auto again = open_at(dir);
  ASSERT_TRUE(again);
  EXPECT_EQ(testing::single_value(*again, "SELECT value FROM app_meta WHERE key = 'k'"), "v");
  // Whether the companions exist at this point depends on SQLite, so a missing one is passed over
  // instead of failing the test.
  for (const char* name : {"palox.db", "palox.db-wal", "palox.db-shm"})
    if (fs::exists(dir.path() / name)) {
      EXPECT_EQ(mode(dir.path() / name), owner) << name;
    }
}

TEST(OpenDatabaseTest, AStoreWithoutAFileHasNoReader) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  // The Database is built around an existing connection to a memory database, so there is no path
  // that a second connection could open.
  Database db(std::make_unique<Connection>(raw));
  auto reader = db.open_reader();
  // Having no reader is not an error: the call succeeds and holds a null pointer, so callers must
  // check both the result and the pointer.
  ASSERT_TRUE(reader) << reader.error();
  EXPECT_EQ(*reader, nullptr);
}

TEST(OpenDatabaseTest, FolderFaultsNameTheFailedStep) {
  TempDir dir;
  // A plain file where a parent folder is needed makes creating the folder fail, even for the
  // superuser.
  const auto blocker = dir.path() / "not-a-folder";
  std::ofstream(blocker) << "x";
  auto under_file = open_database(blocker / "app");
  ASSERT_FALSE(under_file);
  EXPECT_THAT(under_file.error(), ::testing::StartsWith("Failed to create app data dir: "));
  // A failed open must not leave a handle behind. This holds only while no earlier test in the
  // process has set one.
  EXPECT_FALSE(current_database());

  // Here the folder can be used, but palox.db is itself a directory, so the failure moves from
  // creating the folder to opening the file.
  std::filesystem::create_directories(dir.path() / "dir-db" / "palox.db");
  auto db_is_folder = open_database(dir.path() / "dir-db");
  ASSERT_FALSE(db_is_folder);
  EXPECT_THAT(db_is_folder.error(), ::testing::StartsWith("Failed to open database: "));

  auto no_folder = open_database("");
  ASSERT_FALSE(no_folder);
  EXPECT_THAT(no_folder.error(), ::testing::StartsWith("Failed to get app data dir: "));
  EXPECT_EQ(current_database().error(), "Database not initialised");
}

TEST(OpenDatabaseTest, ReadOnlyFolderFailsTheOpen) {
  TempDir dir;
  std::filesystem::path folder = dir.path() / "ro";
  std::filesystem::create_directories(folder);
  // Read and execute without write: the folder can be entered, but no database file can be created
  // in it.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Permissions do not bind the superuser; a folder of the read-only proc file system does.
  if (::geteuid() == 0) folder = "/proc/self/fdinfo";
  // The folder already exists, so creating it is no obstacle and the error must come from opening
  // the database.
  auto opened = open_database(folder);
  ASSERT_FALSE(opened);
  EXPECT_THAT(opened.error(), ::testing::StartsWith("Failed to open database: "));
}

TEST(OpenDatabaseTest, OpensOnceAfterAFailedTryAndCreatesTheFolder) {
  TempDir dir;
  const auto folder = dir.path() / "a" / "b" / "app";
  // A file named "a" stands where the first folder of the path should be, so the first try fails;
  // once it is removed, the same call has to succeed. A failure must therefore not be remembered.
  std::ofstream(dir.path() / "a") << "blocks";
  ASSERT_FALSE(get_database(folder));
  std::filesystem::remove(dir.path() / "a");

  auto first = get_database(folder);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(std::filesystem::exists(folder / "palox.db"));
  EXPECT_TRUE(open_database(folder));
  EXPECT_TRUE(open_database(dir.path() / "elsewhere"));  // already set: touches nothing
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere"));
  auto second = get_database(folder);
  ASSERT_TRUE(second);
  // Compares addresses, not contents: both calls must hand out the very same Database object.
  EXPECT_EQ(first->get(), second->get());
}

}  // namespace
}  // namespace palox::database
