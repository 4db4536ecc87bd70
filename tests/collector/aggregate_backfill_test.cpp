// The aggregate backfill over a database file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "collector/aggregate_backfill.h"
#include "store/database/database.h"
#include "store/database/writers.h"

namespace palox::collector {
namespace {

constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kNow = 1'700'000'123'456;  // 34 min 27 s into its hour

class BackfillTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  std::int64_t scalar(const std::string& sql) {
    return db->with_connection([&](database::Connection& conn) {
      auto stmt = conn.prepare(sql);
      if (!stmt || !stmt->step().value_or(false)) return std::int64_t{-1};
      return stmt->opt_integer(0).value_or(std::nullopt).value_or(-2);
    });
  }
  BackfillOutcome run(std::int64_t now = kNow) {
    return run_aggregate_backfill(*db, now, [this](std::string_view l) { log += std::string(l) + "\n"; });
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
  const BackfillOutcome again = run(kNow + 60'000);
  EXPECT_EQ(again.hourly, 0);
  EXPECT_EQ(again.five_minute, 0);
  EXPECT_EQ(log, "");
}

TEST_F(BackfillTest, P95OfAnHour) {
  struct Case {
    const char* name;
    std::vector<std::optional<double>> latencies;
    std::optional<std::int64_t> p95;
  };
  std::vector<std::optional<double>> twenty, hundred;
  for (int i = 1; i <= 20; ++i) twenty.push_back(i);
  for (int i = 1; i <= 100; ++i) hundred.push_back(i);
  twenty.push_back(0.0);
  twenty.push_back(std::nullopt);
  const Case cases[] = {{"20 values", twenty, 20}, {"100 values", hundred, 96}, {"one value", {{7.0}}, 7},
                        {"only zero and none", {{0.0}, std::nullopt}, std::nullopt}};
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
    EXPECT_EQ(got, c.p95.value_or(-2)) << c.name;
    bucket += kHour;
  }
}

TEST_F(BackfillTest, AGapPastTheSweepLimitIsFinishedByTheNextRun) {
  const std::int64_t hours = kP95SweepLimit + 50;
  const std::int64_t first_hour = kNow / kHour * kHour - hours * kHour;
  std::vector<std::pair<std::int64_t, std::optional<double>>> rows;
  for (std::int64_t i = 0; i < hours; ++i) rows.push_back({first_hour + i * kHour + 5000, 20.0 + static_cast<double>(i % 7)});
  add(rows);
  const BackfillOutcome first = run();
  EXPECT_TRUE(first.p95_capped);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vozedudoz_hourly"), hours);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vozedudoz_hourly WHERE p95_latency IS NULL"), 50);
  const BackfillOutcome second = run(kNow + 1000);
  EXPECT_FALSE(second.p95_capped);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vozedudoz_hourly WHERE p95_latency IS NULL"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vozedudoz_hourly h WHERE p95_latency = (SELECT latency FROM vozedudoz_samples s "
                   "WHERE s.timestamp / 3600000 * 3600000 = h.bucket_ts)"),
            hours);
}

}  // namespace
}  // namespace palox::collector
