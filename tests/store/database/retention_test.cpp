// Retention: which rows a pass deletes, the settings rows, failures and the two thread bodies.
#include "store/database/retention.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <sqlite3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database_test_support.h"

namespace palox::database {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace testing;

// A fixed time lets rows sit exactly on a limit and one millisecond before it. With 14 days kept,
// the cutoff is the start of day 386.
constexpr std::int64_t kNow = 400 * kDayMs;
constexpr std::int64_t kCutoff = kNow - 14 * kDayMs;

using Store = TempStore;

std::string ts(std::int64_t v) { return std::to_string(v); }

// Rows named by what should happen to them: "keep…" stays, "drop…" goes.
void fill_old_and_new_rows(Store& s) {
  // Row 1 is one millisecond too old and has no session, so it is the only one to go. Row 2 sits
  // exactly on the cutoff and stays. Rows 3 and 5 are far older but carry a session id, which
  // protects them.
  s.sql("INSERT INTO vozedudoz_samples (id, timestamp, device_id, session_id) VALUES "
        "(1, " + ts(kCutoff - 1) + ", 'd', NULL), (2, " + ts(kCutoff) + ", 'd', NULL), (3, 5, 'd', 'sess_a'), "
        "(4, " + ts(kNow) + ", 'd', NULL), (5, 6, 'd', 'auto_old')");
  s.sql("INSERT INTO ping_samples (id, device_id, session_id, timestamp, address, target_key) VALUES "
        "(1, 'd', NULL, " + ts(kCutoff - 1) + ", 'a', 'k'), (2, 'd', NULL, " + ts(kCutoff) + ", 'a', 'k'), "
        "(3, 'd', 'sess_a', 1, 'a', 'k')");
  s.sql("INSERT INTO router_snapshots (id, session_id, device_id, timestamp, router_json) VALUES "
        "(1, NULL, 'd', " + ts(kCutoff - 1) + ", '{}'), (2, NULL, 'd', " + ts(kCutoff) + ", '{}'), "
        "(3, 'sess_a', 'd', 1, '{}')");
  // Router metrics have their own fixed window, independent of the configured days. Row 1 is just
  // outside it and row 2 exactly on its edge.
  s.sql("INSERT INTO router_metrics (id, device_id, timestamp) VALUES "
        "(1, 'd', " + ts(kNow - kRouterMetricsRetentionMs - 1) + "), (2, 'd', " + ts(kNow - kRouterMetricsRetentionMs) + ")");
  // Only old sessions of type 'auto' are deleted. sess_a began at time 1 but is 'manual', so its
  // age does not matter.
  s.sql("INSERT INTO sessions (id, device_id, start_time, type) VALUES "
        "('auto_old', 'd', " + ts(kCutoff - 1) + ", 'auto'), ('auto_new', 'd', " + ts(kCutoff) + ", 'auto'), "
        "('sess_a', 'd', 1, 'manual')");
  // Marker 1 belongs to auto_old and disappears with it by cascade.
  s.sql("INSERT INTO session_markers (id, session_id, timestamp, type) VALUES "
        "(1, 'auto_old', 1, 'note'), (2, 'sess_a', 1, 'note')");
  // Both rows are as old as can be, yet a pass leaves these two tables alone.
  s.sql("INSERT INTO weather_snapshots (id, device_id, timestamp, weather_json) VALUES (1, 'd', 1, '{}')");
  s.sql("INSERT INTO vozedudoz_hourly (id, device_id, bucket_ts, sample_count) VALUES (1, 'd', 0, 1)");
}

TEST(RetentionPassTest, DeletesOnlyUnsessionedRowsAndAutoSessionsBeforeTheCutoff) {
  Store s;
  ASSERT_TRUE(store_retention_days(*s.db, 14));
  // One day would make sess_a far too old, but it survives below: this setting is stored and the
  // pass does not act on it.
  ASSERT_TRUE(store_session_retention_days(*s.db, 1));
  fill_old_and_new_rows(s);

  auto deleted = apply_retention_at(*s.db, 14, kNow);
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(*deleted, 4);  // one row of each table; metrics and the cascaded marker not counted

  EXPECT_THAT(s.ids("vozedudoz_samples"), ElementsAre("2", "3", "4", "5"));
  EXPECT_THAT(s.ids("ping_samples"), ElementsAre("2", "3"));
  EXPECT_THAT(s.ids("router_snapshots"), ElementsAre("2", "3"));
  EXPECT_THAT(s.ids("router_metrics"), ElementsAre("2"));
  // The settings live in this table with a start_time of 0, older than any cutoff. They survive
  // because their type is 'system' and not 'auto'.
  EXPECT_THAT(s.ids("sessions"),
              ElementsAre("__retention_config", "__session_retention_config", "auto_new", "sess_a"));
  EXPECT_THAT(s.ids("session_markers"), ElementsAre("2"));
  EXPECT_THAT(s.ids("weather_snapshots"), ElementsAre("1"));
  EXPECT_THAT(s.ids("vozedudoz_hourly"), ElementsAre("1"));

  // The deleted auto session's samples keep its id, and later passes leave them.
  auto again = apply_retention_at(*s.db, 14, kNow);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0);
  EXPECT_THAT(s.ids("vozedudoz_samples"), ElementsAre("2", "3", "4", "5"));
}

// Weeks of old rows at a first pass: they go in many short steps (each its own take of the
// lock), and all of them go, with every page they held given back to the file.
TEST(RetentionPassTest, ManyOldRowsGoInStepsAndTheirPagesGoBack) {
  Store s;
  // Builds 23456 samples, one per second back from the cutoff. The CASE has no ELSE, so the
  // session is NULL except for every 1000th row: i = 1000 to 23000, which makes 23 protected rows.
  s.sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 23456) "
        "INSERT INTO vozedudoz_samples (timestamp, device_id, session_id, download) "
        "SELECT " + ts(kCutoff) + " - i * 1000, 'd', CASE WHEN i % 1000 = 0 THEN 'sess_a' END, i FROM n");
  // 12000 metrics, from 1 to 12000 milliseconds outside their window, so all of them are due.
  s.sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000) "
        "INSERT INTO router_metrics (device_id, timestamp) SELECT 'd', " + ts(kNow - kRouterMetricsRetentionMs) +
        " - i FROM n");
  s.sql("INSERT INTO vozedudoz_samples (timestamp, device_id) VALUES (" + ts(kCutoff) + ", 'd')");
  auto deleted = apply_retention_at(*s.db, 14, kNow);
  ASSERT_TRUE(deleted) << deleted.error();
  // The 12000 metrics are deleted as well but do not enter the count, which covers only the
  // samples without a session: 23433.
  EXPECT_EQ(*deleted, 23456 - 23);
  EXPECT_EQ(single_value(*s.db, "SELECT COUNT(*) FROM vozedudoz_samples"), "24");  // 23 in a session, 1 new
  EXPECT_EQ(single_value(*s.db, "SELECT COUNT(*) FROM router_metrics"), "0");
  // Deleting rows leaves empty pages on SQLite's free list. Zero means that the pass also handed
  // them back, so the file can shrink.
  EXPECT_EQ(single_value(*s.db, "PRAGMA freelist_count"), "0");
}

TEST(RetentionPassTest, ZeroDaysDeletesOnlyOldRouterMetrics) {
  Store s;
  fill_old_and_new_rows(s);
  // Zero days switches off the deletions that depend on the cutoff. Router metric 1 still goes
  // because of its own window, and the result stays 0 because metrics are not counted.
  auto deleted = apply_retention_at(*s.db, 0, kNow);
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(*deleted, 0);
  EXPECT_THAT(s.ids("router_metrics"), ElementsAre("2"));
  EXPECT_THAT(s.ids("vozedudoz_samples"), ElementsAre("1", "2", "3", "4", "5"));
  EXPECT_THAT(s.ids("sessions"), ElementsAre("auto_new", "auto_old", "sess_a"));
}

TEST(RetentionPassTest, FailureNamesTheStepAndKeepsEarlierDeletions) {
  struct Case {
    std::string drop;
    std::string expected;
    std::vector<std::string> samples_left;
  };
  // The surviving samples reveal the order of the steps. Without router_metrics the pass stops
  // before any sample is deleted, so metrics come first; without ping_samples or router_snapshots
  // sample 1 is already gone, and it is not brought back.
  const std::vector<Case> cases = {
      {"DROP TABLE router_metrics",
       "Retention router metrics cleanup failed: no such table: router_metrics", {"1", "2", "3", "4", "5"}},
      {"DROP TABLE ping_samples", "Retention ping cleanup failed: no such table: ping_samples",
       {"2", "3", "4", "5"}},
      {"DROP TABLE router_snapshots", "Retention router cleanup failed: no such table: router_snapshots",
       {"2", "3", "4", "5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drop);
    // A fresh store per case, since the dropped table and the deletions would carry over.
    Store s;
    fill_old_and_new_rows(s);
    s.sql(c.drop);
    auto deleted = apply_retention_at(*s.db, 14, kNow);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), c.expected);
    EXPECT_EQ(s.ids("vozedudoz_samples"), c.samples_left);
  }
}

// Another program holds the file's write lock while a pass runs: reads are answered meanwhile,
// and once the lock goes the pass deletes what a pass without the lock deletes.
TEST(RetentionPassTest, APassWaitingForAnotherProgramsLockHoldsUpNoRead) {
  Store s;
  fill_old_and_new_rows(s);
  // Allows up to 60 seconds of waiting before SQLite reports the file as busy, far longer than the
  // lock is held below.
  s.sql("PRAGMA busy_timeout = 60000");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(s.file().c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, whereas a plain BEGIN would wait for the first
  // write. Other connections can still read.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::atomic<bool> done{false};
  // Written by the pass thread and read only after join, so it needs no lock. done is read while
  // the thread is running and therefore has to be atomic.
  Result<std::int64_t> deleted = 0;
  std::thread pass([&] {
    deleted = apply_retention_at(*s.db, 14, kNow);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the pass meets the lock first
  for (int i = 0; i < 10; ++i) EXPECT_THAT(s.ids("ping_samples"), ElementsAre("1", "2", "3"));
  EXPECT_FALSE(done.load());  // every read above was answered while the pass waited
  // Ending the transaction frees the write lock. This must come before the join, which would
  // otherwise wait for a pass that cannot go on.
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  pass.join();
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(*deleted, 4);
  EXPECT_THAT(s.ids("vozedudoz_samples"), ElementsAre("2", "3", "4", "5"));
  EXPECT_THAT(s.ids("router_metrics"), ElementsAre("2"));
}

TEST(RetentionConfigTest, StoredDaysReadBackWithTheirFallbacks) {
  struct Case {
    std::string summary_sql;  // value of summary_json in the row, or "" for no row
    std::int32_t background;
  };
  // A missing row, a NULL and a number outside 32 bits all fall back to 14; -2147483649 is one
  // below the smallest value that fits, and 2147483647 is the largest. Other text is read by its
  // leading digits: '7 days' gives 7 and 'abc' gives 0, which switches the deletion off.
  const std::vector<Case> cases = {
      {"", 14}, {"'30'", 30}, {"'abc'", 0}, {"NULL", 14}, {"'99999999999'", 14}, {"'-2147483649'", 14},
      {"'2147483647'", 2147483647}, {"'7 days'", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary_sql);
    Store s;
    if (!c.summary_sql.empty()) {
      s.sql("INSERT INTO sessions (id, device_id, start_time, status, type, summary_json) VALUES "
            "('__retention_config', '__system', 0, 'system', 'system', " + c.summary_sql + ")");
    }
    EXPECT_EQ(read_retention_days(*s.db), c.background);
    // The session setting has a row of its own, so whatever the background row holds, its fallback
    // of 0 applies here.
    EXPECT_EQ(read_session_retention_days(*s.db), 0);
  }
}

TEST(RetentionConfigTest, StoringWritesTheSettingsRowAndOnlyReplacesItsValue) {
  Store s;
  ASSERT_TRUE(store_retention_days(*s.db, 30));
  EXPECT_EQ(read_retention_days(*s.db), 30);
  // In SQL, joining anything with NULL gives NULL, so without COALESCE the empty name would wipe
  // out the whole string.
  EXPECT_EQ(single_value(*s.db,
                         "SELECT device_id || '|' || COALESCE(name, 'NULL') || '|' || start_time || '|' || status || "
                         "'|' || type || '|' || summary_json FROM sessions WHERE id = '__retention_config'"),
            "__system|NULL|0|system|system|30");

  // The name shows how the second store works: replacing the whole row would lose it, while
  // updating only summary_json keeps it.
  s.sql("UPDATE sessions SET name = 'left alone' WHERE id = '__retention_config'");
  ASSERT_TRUE(store_retention_days(*s.db, 7));
  EXPECT_EQ(single_value(*s.db, "SELECT name || '|' || summary_json FROM sessions WHERE id = '__retention_config'"),
            "left alone|7");

  ASSERT_TRUE(store_session_retention_days(*s.db, 90));
  EXPECT_EQ(read_session_retention_days(*s.db), 90);
  EXPECT_EQ(read_retention_days(*s.db), 7);
}

TEST(RetentionConfigTest, StoreFailuresHaveTheirTexts) {
  Store s;
  // Markers refer to sessions, so their table is dropped first.
  s.sql("DROP TABLE session_markers; DROP TABLE sessions");
  auto background = store_retention_days(*s.db, 3);
  ASSERT_FALSE(background);
  EXPECT_EQ(background.error(), "Set retention failed: no such table: sessions");
  auto session = store_session_retention_days(*s.db, 3);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), "Set session retention failed: no such table: sessions");
  // Reading has no way to report an error: even with the table gone it answers with the fallback.
  EXPECT_EQ(read_retention_days(*s.db), 14);
  EXPECT_EQ(read_session_retention_days(*s.db), 0);
}

TEST(RetentionCleanupTest, NothingOldLeavesTheFileAsItWas) {
  Store s;
  // The cleanup takes no time argument, so the sample is stamped with the real clock to count as
  // new. The fixed kNow would make it long overdue.
  s.sql("INSERT INTO vozedudoz_samples (timestamp, device_id) VALUES (" +
        ts(std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch()).count()) + ", 'd')");
  auto cleanup = run_retention_cleanup(*s.db, s.file());
  ASSERT_TRUE(cleanup) << cleanup.error();
  EXPECT_EQ(cleanup->deleted_rows, 0);
  EXPECT_GT(cleanup->before_bytes, 0u);
  EXPECT_EQ(cleanup->after_bytes, cleanup->before_bytes);
  EXPECT_EQ(retention_cleanup_json({3, 4096, 1024}), R"({"deletedRows":3,"beforeBytes":4096,"afterBytes":1024})");

  // Without a path there is no file to measure. The pass still runs and succeeds, with both sizes
  // given as 0.
  auto unmeasured = run_retention_cleanup(*s.db, std::nullopt);
  ASSERT_TRUE(unmeasured);
  EXPECT_EQ(unmeasured->before_bytes, 0u);
  EXPECT_EQ(unmeasured->after_bytes, 0u);
}

TEST(RetentionThreadsTest, PassesRunAfterEachWaitAndFailuresAreLogged) {
  Store s;
  // Router metrics are the first step of a pass, so every pass in this test fails straight away
  // and leaves a log line.
  s.sql("DROP TABLE router_metrics");
  std::vector<std::string> lines;
  const DatabaseSource source = [&s]() -> Result<std::shared_ptr<Database>> { return s.db; };

  run_startup_retention(source, collect_log(lines));
  EXPECT_THAT(lines, ElementsAre("Retention cleanup failed: Retention router metrics cleanup failed: no such table: "
                                 "router_metrics"));

  lines.clear();
  int waits = 0;
  // The wait comes before a pass, and its false return ends the loop. It returns true twice and
  // then false: three waits, two passes, two lines.
  run_daily_retention(source, [&waits] { return ++waits <= 2; }, collect_log(lines));
  EXPECT_EQ(waits, 3);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("Daily retention cleanup failed: Retention router metrics"));

  lines.clear();
  int attempts = 0;
  // A source that has no database is treated differently from a failed pass: the attempt is
  // skipped without a log line. One startup attempt and two daily ones make the three counted
  // below.
  const DatabaseSource missing = [&attempts]() -> Result<std::shared_ptr<Database>> {
    ++attempts;
    return std::unexpected(std::string("Database not initialised"));
  };
  waits = 0;
  run_startup_retention(missing, collect_log(lines));
  run_daily_retention(missing, [&waits] { return ++waits <= 2; }, collect_log(lines));
  EXPECT_EQ(attempts, 3);
  EXPECT_THAT(lines, IsEmpty());
}

TEST(RetentionThreadsTest, AThrowEndsTheThreadWithOneLine) {
  std::vector<std::string> lines;
  // An exception that left a std::thread's function would end the whole program, so both bodies
  // have to catch it themselves.
  const DatabaseSource throwing = []() -> Result<std::shared_ptr<Database>> { throw std::runtime_error("boom"); };
  run_startup_retention(throwing, collect_log(lines));
  int waits = 0;
  run_daily_retention(throwing, [&waits] { return ++waits <= 2; }, collect_log(lines));
  // The throw came in the pass after the first wait, and the loop did not go round again: an
  // exception ends the daily thread, while an ordinary failure does not.
  EXPECT_EQ(waits, 1);
  EXPECT_THAT(lines, ElementsAre("[Database] Retention thread (startup) failed: boom",
                                 "[Database] Retention thread (daily) failed: boom"));
}

TEST(RetentionThreadsTest, StopCutsTheDailyWaitShort) {
  StopSignal signal;
  // True means that the time ran out without a stop, which tells the daily loop to run a pass.
  EXPECT_TRUE(signal.wait_for(std::chrono::milliseconds(1)));

  std::atomic<bool> ended = false;
  std::thread daily([&] {
    run_daily_retention([]() -> Result<std::shared_ptr<Database>> { return std::unexpected(std::string("none")); },
                        [&signal] { return signal.wait_for(kDailyRetentionPeriod); }, [](std::string_view) {});
    ended = true;
  });
  // The stop may arrive before the thread has begun to wait. The signal has to remember it, or the
  // join would last a full daily period.
  signal.stop();
  daily.join();
  EXPECT_TRUE(ended);
  // Once stopped, the signal stays stopped: a later wait returns false at once instead of lasting
  // the whole period.
  EXPECT_FALSE(signal.wait_for(kDailyRetentionPeriod));
}

}  // namespace
}  // namespace palox::database
