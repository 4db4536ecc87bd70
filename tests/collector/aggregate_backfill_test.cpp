// The aggregate backfill over a database file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "collector/aggregate_backfill.h"
#include "collector/database_store.h"
#include "store/database/database.h"
#include "store/database/writers.h"

namespace palox::collector {
namespace {

// Times are in milliseconds. Dividing and multiplying back rounds down to a bucket's start: kNow
// gives 1'699'999'200'000 for its hour and 1'700'000'100'000 for its five minutes.
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kNow = 1'700'000'123'456;  // 34 min 27 s into its hour

// Each test gets a fresh database file, fills raw samples through add() or a batch insert, calls
// run() and checks the rolled-up tables through scalar().
class BackfillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run in parallel out of each other's directory.
    dir = std::filesystem::temp_directory_path() /
          ("backfill-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto opened = database::Database::open_file(dir / "palox.db", [](std::string_view) {});
    ASSERT_TRUE(opened) << opened.error();
    db = *opened;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Only time and latency vary; an empty latency is a sample without one.
  void add(const std::vector<std::pair<std::int64_t, std::optional<double>>>& rows) {
    std::vector<database::VozedudozSample> samples;
    for (const auto& [t, latency] : rows) {
      database::VozedudozSample s;
      s.timestamp = t;
      s.download = 100;
      s.upload = 10;
      s.latency = latency;
      s.drop_rate = 0;
      samples.push_back(s);
    }
    ASSERT_TRUE(database::insert_vozedudoz_samples_batch(*db, "ut-1", samples));
  }
  // Returns the first column of the first row as an integer: -1 when the statement fails or has no
  // row, -2 when the value is NULL. Counts are never negative, so neither can pass for one.
  std::int64_t scalar(const std::string& sql) {
    return db->with_connection([&](database::Connection& conn) {
      auto stmt = conn.prepare(sql);
      if (!stmt || !stmt->step().value_or(false)) return std::int64_t{-1};
      return stmt->opt_integer(0).value_or(std::nullopt).value_or(-2);
    });
  }
  // Log lines pile up in `log` across runs, each ended by a newline. `after_read` is passed on for
  // the locking test, which needs to stop the backfill between its read and its insert.
  BackfillOutcome run(std::int64_t now = kNow, const std::function<void()>& after_read = {}) {
    return run_aggregate_backfill(*db, now, [this](std::string_view l) { log += std::string(l) + "\n"; },
                                  kP95SweepLimit, after_read);
  }

  std::filesystem::path dir;
  std::shared_ptr<database::Database> db;
  std::string log;
};

TEST_F(BackfillTest, EmptyStoreSetsTheMarkSilently) {
  run();
  EXPECT_EQ(scalar("SELECT CAST(value AS INTEGER) FROM app_meta WHERE key = 'aggregate_backfill_floor'"),
            kNow / kHour * kHour);
  EXPECT_EQ(log, "");
}

TEST_F(BackfillTest, BuildsEveryCompleteBucketOnceAndNotTheRunningOnes) {
  std::vector<std::pair<std::int64_t, std::optional<double>>> rows;
  // 865 rows, five minutes apart, so each has a five-minute bucket to itself and counting rows
  // counts buckets: 864 complete ones, the last row being in the running one. They span 72
  // complete hours.
  for (std::int64_t t = kNow - 3 * 24 * kHour; t <= kNow; t += 300'000) rows.push_back({t, 30.0});
  add(rows);
  const BackfillOutcome first = run();
  const std::int64_t hour = kNow / kHour * kHour, five = kNow / 300'000 * 300'000;
  EXPECT_EQ(first.hourly, scalar("SELECT COUNT(DISTINCT timestamp / 3600000) FROM vozedudoz_samples WHERE timestamp < " +
                                 std::to_string(hour)));
  EXPECT_EQ(first.five_minute, scalar("SELECT COUNT(*) FROM vozedudoz_samples WHERE timestamp < " + std::to_string(five)));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vozedudoz_hourly WHERE bucket_ts >= " + std::to_string(hour)), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vozedudoz_hourly WHERE p95_latency IS NULL"), 0);
  EXPECT_NE(log.find("[Collector] Aggregate backfill: restored " + std::to_string(first.five_minute) +
                     " five-minute and " + std::to_string(first.hourly) + " hourly bucket(s) from raw history\n"),
            std::string::npos)
      << log;
  log.clear();
  // A minute later the same hour and five-minute bucket are still running, so nothing new is
  // complete.
  const BackfillOutcome again = run(kNow + 60'000);
  EXPECT_EQ(again.hourly, 0);
  EXPECT_EQ(again.five_minute, 0);
  EXPECT_EQ(log, "");
}

// The expected values fit the sorted positive latencies read at zero-based index floor(0.95 * n):
// n = 20 gives index 19, value 20; n = 100 gives index 95, value 96; n = 1 gives index 0.
TEST_F(BackfillTest, P95OfAnHour) {
  struct Case {
    const char* name;
    std::vector<std::optional<double>> latencies;
    std::optional<std::int64_t> p95;
  };
  std::vector<std::optional<double>> twenty, hundred;
  for (int i = 1; i <= 20; ++i) twenty.push_back(i);
  for (int i = 1; i <= 100; ++i) hundred.push_back(i);
  // Were the zero or the missing latency counted, n would be 21 or 22 and the index could shift;
  // the expected 20 holds for the positive values alone.
  twenty.push_back(0.0);
  twenty.push_back(std::nullopt);
  const Case cases[] = {{"20 values", twenty, 20}, {"100 values", hundred, 96}, {"one value", {{7.0}}, 7},
                        {"only zero and none", {{0.0}, std::nullopt}, std::nullopt}};
  // Each case has an hour of its own, from ten hours back, so all four are complete before the
  // run. The checking loop below starts again at the same hour and must step in the same order.
  std::int64_t bucket = kNow / kHour * kHour - 10 * kHour;
  for (const auto& c : cases) {
    std::vector<std::pair<std::int64_t, std::optional<double>>> rows;
    for (std::size_t i = 0; i < c.latencies.size(); ++i) rows.push_back({bucket + static_cast<std::int64_t>(i) * 1000, c.latencies[i]});
    add(rows);
    bucket += kHour;
  }
  run();
  bucket = kNow / kHour * kHour - 10 * kHour;
  for (const auto& c : cases) {
    const auto got = scalar("SELECT CAST(p95_latency AS INTEGER) FROM vozedudoz_hourly WHERE bucket_ts = " +
                            std::to_string(bucket));
    // A case without a p95 expects -2, scalar's answer for NULL; a bucket row that was never built
    // would give -1 and fail.
    EXPECT_EQ(got, c.p95.value_or(-2)) << c.name;
    bucket += kHour;
  }
}

TEST_F(BackfillTest, AGapPastTheSweepLimitIsFinishedByTheNextRun) {
  const std::int64_t hours = kP95SweepLimit + 50;
  const std::int64_t first_hour = kNow / kHour * kHour - hours * kHour;
  std::vector<std::pair<std::int64_t, std::optional<double>>> rows;
  // One sample per hour, five seconds in, so an hour's p95 is simply that sample's latency, which
  // the last check relies on.
  for (std::int64_t i = 0; i < hours; ++i) rows.push_back({first_hour + i * kHour + 5000, 20.0 + static_cast<double>(i % 7)});
  add(rows);
  const BackfillOutcome first = run();
  EXPECT_TRUE(first.p95_capped);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vozedudoz_hourly"), hours);
  // The limit holds back only the p95 values: every hourly row is built in the first run, and the
  // 50 hours beyond the limit stay NULL until the second.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vozedudoz_hourly WHERE p95_latency IS NULL"), 50);
  const BackfillOutcome second = run(kNow + 1000);
  EXPECT_FALSE(second.p95_capped);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vozedudoz_hourly WHERE p95_latency IS NULL"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vozedudoz_hourly h WHERE p95_latency = (SELECT latency FROM vozedudoz_samples s "
                   "WHERE s.timestamp / 3600000 * 3600000 = h.bucket_ts)"),
            hours);
}

// Rows of varied values over six hours: missing and zero latencies, outages, missing obstruction.
std::vector<database::VozedudozSample> varied_rows() {
  std::vector<database::VozedudozSample> out;
  const std::int64_t first = kNow / kHour * kHour - 6 * kHour;
  // A row every 37 seconds puts about eight in each five-minute bucket and runs on into the
  // current hour, whose rows the hourly roll-up has to leave out.
  for (std::int64_t t = first + 7'000, i = 0; t < kNow; t += 37'000, ++i) {
    database::VozedudozSample s;
    s.timestamp = t;
    s.download = 80.0 + static_cast<double>(i % 97) / 7.0;
    s.upload = 8.0 + static_cast<double>(i % 31) / 3.0;
    // The missing case is tested first, so a row divisible by both 11 and 13, such as 143, has no
    // latency rather than zero.
    if (i % 11 != 0) s.latency = (i % 13 == 0) ? 0.0 : 20.0 + static_cast<double>(i % 41) / 9.0;
    // 50.0 and 49.9 lie on either side of a round threshold, so an outage count that compares
    // differently in the two roll-ups would show.
    s.drop_rate = (i % 17 == 0) ? 50.0 : (i % 19 == 0 ? 49.9 : 0.0);
    s.power = 40.0 + static_cast<double>(i % 5) / 3.0;
    s.satellites = 10 + i % 4;
    if (i % 3 != 0) s.obstruction = static_cast<double>(i % 7) / 100.0;
    out.push_back(s);
  }
  return out;
}

TEST_F(BackfillTest, BuildsTheRowsTheLoopsStatementsBuild) {
  const auto rows = varied_rows();
  ASSERT_TRUE(database::insert_vozedudoz_samples_batch(*db, "ut-1", rows));
  run();
  // The same rows in a second store, rolled up by the loop's statements over the whole span.
  const auto other_file = dir / "loop.db";
  {
    auto other = database::Database::open_file(other_file, [](std::string_view) {});
    ASSERT_TRUE(other) << other.error();
    ASSERT_TRUE(database::insert_vozedudoz_samples_batch(**other, "ut-1", rows));
    DatabaseStore store(*other);
    const std::int64_t hour = kNow / kHour * kHour;
    // The ends are the same rounded-down times as the backfill's, so both stores stop at the last
    // complete bucket.
    ASSERT_TRUE(store.aggregate_5min("ut-1", 0, kNow / 300'000 * 300'000));
    ASSERT_TRUE(store.aggregate_hourly_telemetry("ut-1", 0, hour));
    for (std::int64_t b = hour - 6 * kHour; b < hour; b += kHour) ASSERT_TRUE(store.fill_hourly_p95("ut-1", b, b + kHour));
  }
  // Two empty tables would also compare as equal, so the sizes are checked first: six hours, and
  // 75 five-minute buckets (72 plus three of the current hour).
  ASSERT_GT(scalar("SELECT COUNT(*) FROM vozedudoz_hourly"), 5);
  ASSERT_GT(scalar("SELECT COUNT(*) FROM vozedudoz_hourly WHERE p95_latency IS NOT NULL"), 5);
  ASSERT_GT(scalar("SELECT COUNT(*) FROM vozedudoz_5min"), 60);
  // Value for value, type for type, both ways.
  const std::string hourly =
      "device_id, bucket_ts, sample_count, avg_download, max_download, avg_upload, max_upload, avg_latency, "
      "min_latency, max_latency, avg_drop_rate, max_drop_rate, avg_power, avg_satellites, avg_obstruction, "
      "max_obstruction, outage_count, p95_latency, typeof(avg_latency), typeof(max_obstruction), typeof(p95_latency)";
  const std::string five =
      "device_id, bucket_ts, sample_count, avg_download, max_download, avg_upload, max_upload, avg_latency, "
      "min_latency, max_latency, avg_drop_rate, max_drop_rate, avg_power, avg_satellites, avg_obstruction, "
      "max_obstruction, typeof(avg_latency), typeof(max_obstruction)";
  // An attached database belongs to one connection; the comparisons below need with_connection to
  // hand scalar() that same one.
  ASSERT_TRUE(db->with_connection([&](database::Connection& conn) {
    return conn.exec("ATTACH DATABASE '" + other_file.string() + "' AS loop");
  }));
  for (const auto& [table, columns] : {std::pair{"vozedudoz_hourly", hourly}, std::pair{"vozedudoz_5min", five}}) {
    // EXCEPT finds only rows the left side has and the right lacks, so both directions are needed.
    // It treats 1 and 1.0 as equal, hence the typeof columns.
    for (const auto& [a, b] : {std::pair{"main", "loop"}, std::pair{"loop", "main"}}) {
      EXPECT_EQ(scalar("SELECT COUNT(*) FROM (SELECT " + columns + " FROM " + a + "." + table + " EXCEPT SELECT " +
                       columns + " FROM " + b + "." + table + ")"),
                0)
          << table << " rows of " << a << " missing from " << b;
    }
  }
}

// Order forced here: the holder takes the store's lock, the backfill reads and signals first_read,
// the holder lets go, the writer inserts and signals written, and only then does the backfill go
// on to its insert.
TEST_F(BackfillTest, ReadsWithoutTheStoresLockSoAWriteGoesInBeforeItEnds) {
  ASSERT_TRUE(database::insert_vozedudoz_samples_batch(*db, "ut-1", varied_rows()));
  std::mutex m;
  std::condition_variable changed;
  bool holding = false, first_read = false, written = false;
  std::atomic<bool> ended{false};
  bool read_while_held = false, ended_before_write = true;
  // Call with `m` held; the flag is taken by reference so that the predicate sees later changes.
  // Returns false when the time runs out.
  auto wait = [&](std::unique_lock<std::mutex>& lock, const bool& flag) {
    // A bound only so that a fault fails the test instead of hanging it.
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return flag; });
  };
  // The test holds the store's lock until the backfill has read its first hour of raw rows.
  std::jthread holder([&] {
    // Were the read to need the store's lock, first_read could not come while it is held here, and
    // read_while_held would end up false.
    db->with_connection([&](database::Connection&) {
      std::unique_lock lock(m);
      holding = true;
      changed.notify_all();
      read_while_held = wait(lock, first_read);
    });
  });
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(wait(lock, holding));
  }
  // Then a write, issued while the backfill is between its read and its insert.
  std::jthread writer([&] {
    {
      // `m` must be free again before the insert: the holder needs it to wake and give up the
      // store's lock, which the insert waits for.
      std::unique_lock lock(m);
      if (!wait(lock, first_read)) return;
    }
    std::vector<database::VozedudozSample> batch(500);
    // From kNow on, later than every varied row, so the new rows fall outside the complete buckets
    // and the final count finds exactly these 500.
    for (std::size_t i = 0; i < batch.size(); ++i) batch[i].timestamp = kNow + static_cast<std::int64_t>(i) * 1000;
    const bool ok = database::insert_vozedudoz_samples_batch(*db, "ut-1", batch).has_value();
    std::lock_guard lock(m);
    ended_before_write = ended.load();
    written = ok;
    changed.notify_all();
  });
  bool once = false;
  const BackfillOutcome outcome = run(kNow, [&] {
    // Only the first read takes part in the exchange; later calls return at once.
    if (std::exchange(once, true)) return;
    std::unique_lock lock(m);
    first_read = true;
    changed.notify_all();
    wait(lock, written);
  });
  ended = true;
  // The plain flags are read without `m` below, which is sound only after both threads have been
  // joined.
  holder.join();
  writer.join();
  EXPECT_TRUE(read_while_held);
  EXPECT_TRUE(written);
  EXPECT_FALSE(ended_before_write);
  EXPECT_GT(outcome.hourly, 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vozedudoz_samples WHERE timestamp >= " + std::to_string(kNow)), 500);
}

}  // namespace
}  // namespace palox::collector
