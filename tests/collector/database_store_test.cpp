// The roll-up statements against a real database file: each bucket row is the aggregate
// of that bucket's raw rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>

#include "collector/database_store.h"
#include "store/database/database.h"
#include "store/database/writers.h"
#include "collector/fakes.h"

namespace palox::collector {
namespace {

// Integer division rounds down to a whole hour, giving 1'699'999'200'000. That is also a
// five-minute boundary, so offsets from it fall into known hourly and five-minute buckets.
constexpr std::int64_t kHour = 1'700'000'000'000 / 3'600'000 * 3'600'000;

// Gives each test a fresh database file in a directory named after the process and the test, so
// tests running in parallel processes do not share data.
class DatabaseStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("collector-store-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left, since old rows would
    // change the counts.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto opened = database::Database::open_file(dir / "palox.db", [](std::string_view) {});
    // A fatal failure here makes gtest skip the test body, so no test dereferences an empty db.
    ASSERT_TRUE(opened) << opened.error();
    db = *opened;
    store = std::make_unique<DatabaseStore>(db);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Reads the first row only, each column as a double. A statement that fails to prepare or step,
  // or that finds no row, gives an empty vector, so check the size before indexing when that can
  // happen. A NULL column reads as -1.
  std::vector<double> row(const std::string& sql) {
    return db->with_connection([&](database::Connection& conn) {
      std::vector<double> out;
      auto stmt = conn.prepare(sql);
      if (!stmt || !stmt->step().value_or(false)) return out;
      for (int c = 0; c < sqlite3_column_count(stmt->raw()); ++c)
        out.push_back(stmt->opt_float(c).value_or(std::nullopt).value_or(-1));
      return out;
    });
  }

  std::filesystem::path dir;
  std::shared_ptr<database::Database> db;
  std::unique_ptr<DatabaseStore> store;
};

// Derives download and upload from the latency with different factors, so swapped columns give
// different numbers: latency 10 means download 20 and upload 5.
VozedudozSample sample(std::int64_t t, double latency, double drop) {
  VozedudozSample s;
  s.timestamp = t;
  s.download = latency * 2;
  s.upload = latency / 2;
  s.latency = latency;
  s.drop_rate = drop;
  return s;
}

TEST_F(DatabaseStoreTest, HourlyRowIsTheAggregateOfItsRawRowsWithP95) {
  std::vector<VozedudozSample> samples;
  // Latencies run from 1 to 100, which makes the percentile easy to name. The first two drop rates
  // sit on and just under the outage limit of 50.
  for (int i = 1; i <= 100; ++i) samples.push_back(sample(kHour + i * 1000, i, i == 1 ? 50.0 : (i == 2 ? 49.9 : 0)));
  // Its timestamp equals the window's end, which is exclusive. If it were counted, the maximum
  // latency would be 500 instead of 100.
  samples.push_back(sample(kHour + 3'600'000, 500, 100));  // the next hour: outside the window
  ASSERT_TRUE(store->insert_samples("ut", samples));

  auto inserted = store->aggregate_hourly_telemetry("ut", kHour, kHour + 3'600'000);
  ASSERT_TRUE(inserted) << inserted.error();
  EXPECT_EQ(*inserted, 1);
  // The percentile is a second pass that completes the hour's row, so it runs after the aggregate
  // that inserts that row.
  ASSERT_TRUE(store->fill_hourly_p95("ut", kHour, kHour + 3'600'000));
  // The first seven columns stand in the same order as those of the raw query below, because the
  // loop compares them by index. The last two are checked on their own.
  const auto hourly = row("SELECT sample_count, avg_latency, min_latency, max_latency, max_download, avg_upload, "
                          "outage_count, p95_latency, bucket_ts FROM vozedudoz_hourly");
  const auto raw = row("SELECT COUNT(*), AVG(latency), MIN(latency), MAX(latency), MAX(download), AVG(upload), "
                       "SUM(drop_rate >= 50.0) FROM vozedudoz_samples WHERE timestamp < " +
                       std::to_string(kHour + 3'600'000));
  ASSERT_EQ(hourly.size(), 9u);
  for (std::size_t i = 0; i < raw.size(); ++i) EXPECT_DOUBLE_EQ(hourly[i], raw[i]) << i;
  EXPECT_EQ(hourly[6], 1);   // 50 counts, 49.9 does not
  // Sorted upwards, the latencies 1 to 100 have the value 96 at zero-based offset 95.
  EXPECT_EQ(hourly[7], 96);  // offset trunc(100 * 0.95) = 95
  EXPECT_EQ(hourly[8], static_cast<double>(kHour));

  // An existing hour is left as it is.
  ASSERT_TRUE(store->insert_samples("ut", std::vector{sample(kHour + 5, 1000, 0)}));
  // Returns the number of rows inserted, here 0: the late sample is in the raw table, but the hour
  // keeps its count of 100.
  EXPECT_EQ(*store->aggregate_hourly_telemetry("ut", kHour, kHour + 3'600'000), 0);
  EXPECT_EQ(row("SELECT sample_count FROM vozedudoz_hourly")[0], 100);
}

// With the raw table gone the count query fails, and SQLite's message has to come back behind the
// step's own prefix instead of passing for an hour without samples.
TEST_F(DatabaseStoreTest, AFailedP95CountIsAnError) {
  ASSERT_TRUE(db->with_connection([](database::Connection& c) { return c.exec("DROP TABLE vozedudoz_samples"); }));
  auto filled = store->fill_hourly_p95("ut", kHour, kHour + 3'600'000);
  ASSERT_FALSE(filled);
  EXPECT_EQ(filled.error(), "p95 count failed: no such table: vozedudoz_samples");
}

TEST_F(DatabaseStoreTest, FiveMinuteRowsMatchTheirBuckets) {
  std::vector<VozedudozSample> samples;
  // One sample a second for ten minutes fills two buckets of 300. As 300 is not a multiple of 7,
  // their latency sums differ (3897 and 3898), so a row stored under the wrong bucket would not
  // match.
  for (int i = 0; i < 600; ++i) samples.push_back(sample(kHour + i * 1000, 10 + i % 7, 0));
  ASSERT_TRUE(store->insert_samples("ut", samples));
  EXPECT_EQ(*store->aggregate_5min("ut", kHour, kHour + 600'000), 2);
  for (std::int64_t b : {kHour, kHour + 300'000}) {
    const auto agg = row("SELECT sample_count, avg_latency, max_latency FROM vozedudoz_5min WHERE bucket_ts = " +
                         std::to_string(b));
    const auto raw = row("SELECT COUNT(*), AVG(latency), MAX(latency) FROM vozedudoz_samples WHERE timestamp >= " +
                         std::to_string(b) + " AND timestamp < " + std::to_string(b + 300'000));
    EXPECT_EQ(agg, raw) << b;
  }
}

TEST_F(DatabaseStoreTest, PingHourlyAndPrune) {
  std::vector<PingSample> pings;
  for (int i = 0; i < 4; ++i) {
    PingSample p;
    p.timestamp = kHour + i;
    p.address = "127.0.0.1";
    p.target_key = "k";
    // The fourth ping fails and has no latency. The average is therefore (10 + 20 + 30) / 3 = 20
    // over the successes, while the success rate is 3 / 4 over all four.
    p.success = i != 3;
    p.latency_ms = i != 3 ? std::optional(10.0 * (i + 1)) : std::nullopt;
    pings.push_back(p);
  }
  ASSERT_TRUE(store->insert_pings("ut", pings));
  ASSERT_TRUE(store->aggregate_hourly_pings("ut", kHour, kHour + 3'600'000));
  EXPECT_EQ(row("SELECT avg_latency_ms, min_latency_ms, max_latency_ms, success_rate, sample_count FROM ping_hourly"),
            (std::vector<double>{20, 10, 30, 0.75, 4}));
  RouterMetricRow old;
  old.timestamp = 5;
  ASSERT_TRUE(store->insert_router_metrics("ut", std::vector{old}));
  // The cutoff is 6 and the row's timestamp 5, so the row is older and goes.
  ASSERT_TRUE(store->prune_router_metrics(6));
  EXPECT_EQ(row("SELECT COUNT(*) FROM router_metrics")[0], 0);
  // The new firmware comes before the previous one in the arguments; the query below would find
  // nothing if they were stored the other way round.
  ASSERT_TRUE(store->insert_firmware_event("ut", 1, "B", "A"));
  EXPECT_EQ(row("SELECT COUNT(*) FROM firmware_events WHERE firmware = 'B' AND previous = 'A'")[0], 1);
}

TEST_F(DatabaseStoreTest, LoopRollUpMatchesTheRawRowsOfItsBucket) {
  using namespace std::chrono_literals;
  CollectorState state;
  glance::GlanceState glance;
  // Passing the store makes the loop write to the real database, so the roll-up runs on rows the
  // loop itself flushed.
  testing::LoopHarness h(state, glance, store.get());
  h.clock.set_wall(kHour + 10'000);
  h.devices.answers[{Device::Dish, "get_status"}] = std::string(
      R"({"dishGetStatus":{"deviceInfo":{"id":"ut"},"popPingLatencyMs":30,"downlinkThroughputBps":1e6}})");
  h.ticks_for(5000ms);
  // Requests a flush in the middle of the bucket, so its samples reach the table in more than one
  // write and the roll-up has to cover them all.
  state.flush_now = true;
  // Ends at 10 + 5 + 295 = 310 s into the hour, ten seconds after the first bucket closes at 300
  // s.
  h.ticks_for(295'000ms);
  // Read before finish() so that it shows what the running loop rolled up, not anything written at
  // shutdown.
  const auto agg = row("SELECT sample_count, avg_latency, avg_download FROM vozedudoz_5min WHERE bucket_ts = " +
                       std::to_string(kHour));
  h.loop.finish();  // every raw row of the bucket in the table
  const auto raw = row("SELECT COUNT(*), AVG(latency), AVG(download) FROM vozedudoz_samples WHERE timestamp >= " +
                       std::to_string(kHour) + " AND timestamp < " + std::to_string(kHour + 300'000));
  ASSERT_EQ(agg.size(), 3u) << h.log;
  EXPECT_EQ(agg, raw);
  EXPECT_EQ(agg[0], 289);  // polls at 11 s .. 299 s
}

}  // namespace
}  // namespace palox::collector
