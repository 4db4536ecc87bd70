/*
 * Checks the insert functions by writing to an SQLite file through a shared connection object and
 * reading the rows back with plain SQL. The first tests cover stored values, rollback, duplicates
 * and error texts, and the later ones cover waiting. Two locks matter there: the one a thread
 * holds inside with_connection, and SQLite's own write lock on the file, which a second connection
 * takes to play another program. A LockWait object in scope sets how long a write keeps trying for
 * that second lock; without one, the connection's busy time-out decides.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>

#include "store/database/writers.h"
#include "database_test_support.h"

namespace palox::database {
namespace {

using ::testing::StartsWith;

// GoogleTest builds a new fixture for each test, so counts are exact and row ids start at 1, which
// the queries with "id = 1" rely on.
class WritersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed open ends SetUp with a fatal failure and GoogleTest then skips the test body, so
    // the tests dereference db_ without a check.
    auto opened = Database::open_file(dir_.path() / "palox.db", [](std::string_view) {});
    ASSERT_TRUE(opened) << opened.error();
    db_ = *opened;
  }
  // The result is text, so expectations depend on how SQLite prints a value: a real 30 reads
  // "30.0", an integer 12 reads "12".
  std::string value(const std::string& sql) { return testing::single_value(*db_, sql); }

  // Declared before db_ and so destroyed after it: the fixture drops its hold on the database
  // before the folder object goes.
  testing::TempDir dir_;
  std::shared_ptr<Database> db_;
};

TEST_F(WritersTest, TelemetryBatchStoresEveryFieldAndTwiceMeansTwice) {
  // The values all differ, so two columns bound in the wrong order would change the joined text
  // below.
  VozedudozSample full{.timestamp = 1000, .session_id = "sess_1", .download = 100.5, .upload = 10.25,
                       .latency = 30.0, .drop_rate = 0.5, .power = 55.0, .satellites = 12, .obstruction = 1.5,
                       .gps_lat = 52.5, .gps_lon = 13.4, .gps_alt = 40.0};
  // Only the timestamp is set, and it is negative: unset fields must arrive as NULL, not as 0 or
  // an empty string.
  VozedudozSample bare{.timestamp = -5};
  const std::vector<VozedudozSample> batch{full, bare};
  ASSERT_EQ(insert_vozedudoz_samples_batch(*db_, "dish", batch).value(), 2u);
  // The same samples again are two more rows, since telemetry has no duplicate check: 2 + 2 = 4.
  ASSERT_EQ(insert_vozedudoz_samples_batch(*db_, "dish", batch).value(), 2u);
  EXPECT_EQ(value("SELECT COUNT(*) FROM vozedudoz_samples"), "4");
  EXPECT_EQ(value("SELECT timestamp||','||device_id||','||session_id||','||download||','||upload||','||latency||','||"
                  "drop_rate||','||power||','||satellites||','||obstruction||','||gps_lat||','||gps_lon||','||gps_alt "
                  "FROM vozedudoz_samples WHERE id = 1"),
            "1000,dish,sess_1,100.5,10.25,30.0,0.5,55.0,12,1.5,52.5,13.4,40.0");
  // In SQL, joining text with NULL gives NULL for the whole expression; quote() turns a NULL into
  // the word NULL, so the missing fields can be seen.
  EXPECT_EQ(value("SELECT timestamp||','||quote(session_id)||','||quote(download)||','||quote(satellites) "
                  "FROM vozedudoz_samples WHERE id = 2"),
            "-5,NULL,NULL,NULL");
  EXPECT_EQ(insert_vozedudoz_samples_batch(*db_, "dish", {}).value(), 0u);
}

TEST_F(WritersTest, FailedRowRollsBackTheWholeBatch) {
  // RAISE(ABORT) undoes only the statement that fired the trigger. Rows inserted earlier in the
  // transaction would stay, so the zero count below proves that the writer itself rolls back.
  ASSERT_TRUE(testing::exec(*db_,
                            "CREATE TRIGGER refuse BEFORE INSERT ON ping_samples WHEN NEW.address = 'bad' "
                            "BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
  // The refused row is the second of three, so one good row has already gone in when the failure
  // comes.
  const std::vector<PingSample> batch{{.timestamp = 1, .address = "1.1.1.1", .target_key = "a", .success = true},
                                      {.timestamp = 2, .address = "bad", .target_key = "b"},
                                      {.timestamp = 3, .address = "8.8.8.8", .target_key = "c"}};
  auto stored = insert_ping_samples_batch(*db_, "dish", batch);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), "Insert ping sample failed: refused by test");
  EXPECT_EQ(value("SELECT COUNT(*) FROM ping_samples"), "0");
  // The connection is usable again and the next batch commits.
  ASSERT_EQ(insert_ping_samples_batch(*db_, "dish", std::span(batch).first(1)).value(), 1u);
  EXPECT_EQ(value("SELECT device_id||','||success||','||quote(latency_ms) FROM ping_samples"), "dish,1,NULL");
}

TEST_F(WritersTest, MissingTableIsAPrepareError) {
  // Dropped before this connection has prepared the insert, so the failure comes from preparing
  // and carries the "Prepare" text rather than the "Insert" one.
  ASSERT_TRUE(testing::exec(*db_, "DROP TABLE router_metrics"));
  const std::vector<RouterMetricRow> rows{{.timestamp = 1}};
  auto stored = insert_router_metrics_batch(*db_, "router", rows);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), "Prepare router metrics insert failed: no such table: router_metrics");
}

TEST_F(WritersTest, RouterBatchesCarryTheirSessionAndDevice) {
  // The second payload is not JSON and must be stored unchanged: the writer does not parse it.
  const std::vector<RouterSnapshotRow> snaps{{10, R"({"a":1})"}, {20, "not json"}};
  ASSERT_EQ(insert_router_snapshots_batch(*db_, std::nullopt, "router", snaps).value(), 2u);
  ASSERT_EQ(insert_router_snapshots_batch(*db_, "sess_9", "router", std::span(snaps).first(1)).value(), 1u);
  // quote() puts marks around real text, so a session id 'sess_9' and a missing one cannot be
  // confused.
  EXPECT_EQ(testing::column_values(*db_, "SELECT quote(session_id)||','||device_id||','||router_json "
                                         "FROM router_snapshots ORDER BY id"),
            (std::vector<std::string>{"NULL,router,{\"a\":1}", "NULL,router,not json", "'sess_9',router,{\"a\":1}"}));
  const std::vector<RouterMetricRow> metrics{{.timestamp = 5, .dish_latency = 1.5, .internet_drop = 0.25}};
  ASSERT_EQ(insert_router_metrics_batch(*db_, "router", metrics).value(), 1u);
  EXPECT_EQ(value("SELECT dish_latency||','||quote(pop_latency)||','||internet_drop FROM router_metrics"),
            "1.5,NULL,0.25");
}

TEST_F(WritersTest, ConnectionEventsAreFromTheCollector) {
  // The caller passes no source; the writer fills in "collector" itself.
  ASSERT_TRUE(insert_connection_event(*db_, "dish", 100, "offline", "probe_timeout"));
  ASSERT_TRUE(insert_connection_event(*db_, "dish", 200, "online", std::nullopt));
  EXPECT_EQ(testing::column_values(*db_, "SELECT event_type||','||source||','||quote(cause) FROM connection_events "
                                         "ORDER BY timestamp"),
            (std::vector<std::string>{"offline,collector,'probe_timeout'", "online,collector,NULL"}));
}

TEST_F(WritersTest, SpeedTestIsStoredOncePerDeviceAndRouterTest) {
  SpeedTestResult with_id{.timestamp = 1, .router_test_id = 42, .download_avg = 200.0, .down_samples = 10,
                          .up_samples = 8, .duration_ms = 15000};
  SpeedTestResult without_id{.timestamp = 2};
  // True means a row was stored, false that this device already has that router test. Test 42 is
  // stored once for A and once for B, and the results without an id never match each other, which
  // makes 1 + 1 + 2 = 4 rows.
  EXPECT_EQ(insert_speed_test_result(*db_, "A", with_id).value(), true);
  EXPECT_EQ(insert_speed_test_result(*db_, "A", with_id).value(), false);
  EXPECT_EQ(insert_speed_test_result(*db_, "B", with_id).value(), true);
  EXPECT_EQ(insert_speed_test_result(*db_, "A", without_id).value(), true);
  EXPECT_EQ(insert_speed_test_result(*db_, "A", without_id).value(), true);
  EXPECT_EQ(value("SELECT COUNT(*) FROM speed_test_results"), "4");
  EXPECT_EQ(value("SELECT COUNT(*) FROM speed_test_results WHERE latency IS NULL AND source = 'manual'"), "4");
  EXPECT_EQ(value("SELECT down_samples||','||up_samples||','||duration_ms FROM speed_test_results WHERE id = 1"),
            "10,8,15000");
}

TEST_F(WritersTest, WritersOnSeveralThreadsNeverInterleaveBatches) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      std::vector<VozedudozSample> batch(25, VozedudozSample{.timestamp = t});
      const std::vector<RouterMetricRow> metrics{{.timestamp = t}};
      for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(insert_vozedudoz_samples_batch(*db_, "dish-" + std::to_string(t), batch));
        EXPECT_TRUE(insert_router_metrics_batch(*db_, "router", metrics));
      }
    });
  }
  for (auto& th : threads) th.join();
  // 4 threads x 20 rounds x 25 samples = 2000, and one metric row per round gives 80.
  EXPECT_EQ(value("SELECT COUNT(*) FROM vozedudoz_samples"), "2000");
  EXPECT_EQ(value("SELECT COUNT(*) FROM router_metrics"), "80");
  // Each batch is one run of row ids from one device.
  EXPECT_EQ(value("SELECT COUNT(*) FROM (SELECT (id - 1) / 25 AS b FROM vozedudoz_samples GROUP BY b "
                  "HAVING COUNT(DISTINCT device_id) > 1)"),
            "0");
}

// A long run of batches pauses for others only when one waits: a reader or writer blocked on
// the lock is seen until it has it, by its reads and by its writes alike.
TEST_F(WritersTest, AThreadWaitingForTheLockIsSeenUntilItHasIt) {
  EXPECT_FALSE(db_->contended());
  for (const bool writes : {false, true}) {
    std::atomic<bool> seen{false};
    std::thread waiter;
    // The waiter starts while this thread holds the lock, so it has to block. It is joined only
    // after the lock is released; a join in here would never return.
    db_->with_connection([&](Connection&) {
      waiter = std::thread([&] {
        if (writes) EXPECT_TRUE(insert_vozedudoz_samples_batch(*db_, "dish", std::vector<VozedudozSample>{{.timestamp = 1}}));
        else db_->with_connection([](Connection&) {});
      });
      // The time limit turns a waiter that is never noticed into a failed expectation instead of a
      // hang.
      const auto limit = SteadyClock::now() + std::chrono::seconds(60);
      while (!db_->contended() && SteadyClock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      seen = db_->contended();
    });
    waiter.join();
    EXPECT_TRUE(seen.load()) << (writes ? "writer" : "reader");
    EXPECT_FALSE(db_->contended()) << (writes ? "writer" : "reader");
  }
}

TEST_F(WritersTest, StatementsArePreparedOnceAndReused) {
  const std::vector<VozedudozSample> batch{{.timestamp = 1}};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(insert_vozedudoz_samples_batch(*db_, "d", batch));
  // One cached statement for three batches; an entry for each call would give 3.
  EXPECT_EQ(db_->with_connection([](Connection& c) { return c.cached_count(); }), 1u);
}


// Another program's write transaction on the file, begun on a connection of its own.
class OtherProgramLock {
 public:
  explicit OtherProgramLock(const std::filesystem::path& file) {
    // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
    // write. Other connections can still read.
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  void release() {
    if (db_ == nullptr) return;
    EXPECT_EQ(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    // The pointer is cleared as the connection closes, so the destructor does nothing after an
    // explicit release, yet still frees the lock when an ASSERT leaves the test early.
    sqlite3_close(std::exchange(db_, nullptr));
  }
  ~OtherProgramLock() { release(); }

 private:
  sqlite3* db_ = nullptr;
};

std::string busy_timeout(Database& db) {
  return db.with_connection([](Connection& c) {
    auto stmt = c.prepare("PRAGMA busy_timeout");
    return stmt && stmt->step().value_or(false) ? std::to_string(stmt->integer(0).value_or(-1)) : std::string("?");
  });
}

// A write that waits for another program's lock lets the connection go meanwhile: reads are
// answered while it waits, and it is stored once the lock goes.
TEST_F(WritersTest, AWriteWaitingForAnotherProgramsLockHoldsUpNoRead) {
  // A long time-out keeps the writer waiting through all the reads, even on a slow machine.
  ASSERT_TRUE(db_->with_connection([](Connection& c) { return c.exec("PRAGMA busy_timeout = 60000"); }));
  ASSERT_EQ(insert_vozedudoz_samples_batch(*db_, "dish", std::vector<VozedudozSample>{{.timestamp = 1}}).value(), 1u);
  OtherProgramLock lock(dir_.path() / "palox.db");
  std::atomic<bool> written{false};
  std::thread writer([&] {
    auto stored = insert_vozedudoz_samples_batch(*db_, "dish", std::vector<VozedudozSample>{{.timestamp = 2}});
    EXPECT_TRUE(stored) << stored.error();
    written = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the writer meets the lock first
  for (int i = 0; i < 20; ++i) EXPECT_EQ(value("SELECT COUNT(*) FROM vozedudoz_samples"), "1");
  EXPECT_FALSE(written.load());  // every read above was answered while the write waited
  // Must come before the join, as the writer cannot finish while the lock is held. Between the
  // thread's start and its join only EXPECT is used: an ASSERT would return with the thread still
  // joinable and end the process.
  lock.release();
  writer.join();
  EXPECT_EQ(value("SELECT COUNT(*) FROM vozedudoz_samples"), "2");
}

TEST_F(WritersTest, AWriteGivesUpOnAnotherProgramsLockAtItsDeadlineAndStoresNothing) {
  OtherProgramLock lock(dir_.path() / "palox.db");
  // The insert takes no deadline argument; it is bound by this object while it lives. Here that is
  // 100 ms from now instead of the connection's 5000 ms.
  const LockWait wait(SteadyClock::now(), std::chrono::milliseconds(100));
  auto stored = insert_vozedudoz_samples_batch(*db_, "dish", std::vector<VozedudozSample>{{.timestamp = 2}});
  ASSERT_FALSE(stored);
  EXPECT_THAT(stored.error(), ::testing::HasSubstr("database is locked"));
  lock.release();
  EXPECT_EQ(value("SELECT COUNT(*) FROM vozedudoz_samples"), "0");
}

// The connection opens with the 5000 ms time-out; one a caller set is what a write waits, and
// it is still the connection's after writes that met a lock and writes that did not.
TEST_F(WritersTest, AWriteWaitsTheConnectionsOwnTimeOutAndLeavesItAsItWas) {
  EXPECT_EQ(busy_timeout(*db_), "5000");
  ASSERT_TRUE(db_->with_connection([](Connection& c) { return c.exec("PRAGMA busy_timeout = 150"); }));
  ASSERT_TRUE(insert_vozedudoz_samples_batch(*db_, "dish", std::vector<VozedudozSample>{{.timestamp = 1}}));
  EXPECT_EQ(busy_timeout(*db_), "150");
  OtherProgramLock lock(dir_.path() / "palox.db");
  // No deadline of the caller's own: the write gives up after the connection's 150 ms.
  auto stored = insert_vozedudoz_samples_batch(*db_, "dish", std::vector<VozedudozSample>{{.timestamp = 2}});
  ASSERT_FALSE(stored);
  EXPECT_THAT(stored.error(), ::testing::HasSubstr("database is locked"));
  EXPECT_EQ(busy_timeout(*db_), "150");
  lock.release();
  EXPECT_EQ(value("SELECT COUNT(*) FROM vozedudoz_samples"), "1");
}

// Counted from the call and cut short by a limit, never past the connection's time-out.
TEST(LockWait, TheDeadlineOfAWrite) {
  using std::chrono::milliseconds;
  // An hour in the past, so a deadline counted from the present instead of from this point would
  // miss by an hour.
  const auto from = SteadyClock::now() - std::chrono::hours(1);
  // The deadline is the start plus the smaller of limit and time-out: 250 against 5000 gives 250,
  // 250 against 100 gives 100, and no limit leaves the full 5000.
  const struct {
    milliseconds at_most, timeout, after_from;
  } cases[] = {{LockWait::kNoLimit, milliseconds(5000), milliseconds(5000)},
               {milliseconds(250), milliseconds(5000), milliseconds(250)},
               {milliseconds(250), milliseconds(100), milliseconds(100)}};
  for (const auto& c : cases) {
    const LockWait wait(from, c.at_most);
    EXPECT_EQ(LockWait::deadline(c.timeout), from + c.after_from) << c.at_most.count() << " " << c.timeout.count();
    {
      // The inner object replaces the outer one entirely, limit included: in the second case the
      // deadline moves from 250 ms to 5001 ms after the start.
      const LockWait inner(from + milliseconds(1));
      EXPECT_EQ(LockWait::deadline(c.timeout), from + milliseconds(1) + c.timeout);
    }
    EXPECT_EQ(LockWait::deadline(c.timeout), from + c.after_from);  // the outer one again
  }
  const auto before = SteadyClock::now();
  // At least, not equal, because the clock is read again inside the call, a little after "before".
  EXPECT_GE(LockWait::deadline(milliseconds(300)), before + milliseconds(300));  // none: from now
}

}  // namespace
}  // namespace palox::database
