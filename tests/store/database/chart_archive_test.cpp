/*
 * Checks that chart queries join five-minute roll-ups and raw samples without counting a moment
 * twice, and that bucketing in code matches SQL. The fixture fills both tables so that they
 * overlap, with values equal to the slice index, which lets expected means be worked out by hand.
 * The helpers build the expected points from the same slice_of function. The last test stands
 * apart: it fills its own database with irregular values and compares each bucket with a GROUP BY
 * statement.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "store/database/chart_archive.h"
#include "store/database/telemetry_queries.h"
#include "store/database/writers.h"
#include "database_test_support.h"

namespace palox::database {
namespace {

constexpr std::int64_t kMinute = 60000;
constexpr std::int64_t kSlice = 300000;
// 08:00 of some day; every time below is written as (hour, minute, second) of that day.
constexpr std::int64_t kEight = 472222LL * 3600000LL;
// kEight is a whole number of hours since the epoch, so full hours given here fall on hour and
// five-minute bucket edges. at(9, 2) is kEight + 3720000.
constexpr std::int64_t at(int hour, int minute, int second = 0) {
  return kEight + ((hour - 8) * 3600LL + minute * 60LL + second) * 1000LL;
}
// The fixture's value of a moment: the index of its five-minute slice since 08:00.
double slice_of(std::int64_t ts) { return static_cast<double>((ts - kEight) / kSlice); }

using Points = std::vector<std::pair<std::int64_t, double>>;

// Roll-ups from 08:00 up to the one for 10:50; raw samples every 20 s from 09:02 (older ones
// removed by retention) to 11:00, the ones from 10:55 on not rolled up yet.
class ChartArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Database::open_file(dir_.path() / "palox.db", [](std::string_view) {});
    ASSERT_TRUE(opened) << opened.error();
    db_ = *opened;
    std::vector<VozedudozSample> raw;
    for (std::int64_t ts = at(9, 2); ts <= at(11, 0); ts += 20000) {
      raw.push_back({.timestamp = ts, .download = slice_of(ts), .latency = slice_of(ts)});
    }
    ASSERT_TRUE(insert_vozedudoz_samples_batch(*db_, "dish", raw));
    // Another device's value lies inside the slice of 10:55; it would pull up the dish's mean
    // there if the query did not filter by device.
    const std::vector<VozedudozSample> other{{.timestamp = at(10, 57), .download = 999.0}};
    ASSERT_TRUE(insert_vozedudoz_samples_batch(*db_, "other", other));
    std::string sql;
    // 15 is the sample count of a full slice at one sample every 20 s, so these rows weigh the
    // same as the raw slice of 10:55.
    for (std::int64_t b = at(8, 0); b <= at(10, 50); b += kSlice) {
      const std::string k = std::to_string(slice_of(b));
      sql += "INSERT INTO vozedudoz_5min (device_id, bucket_ts, sample_count, avg_download, avg_latency, "
             "min_latency, max_latency) VALUES ('dish', " + std::to_string(b) + ", 15, " + k + ", " + k + ", " + k +
             ", " + k + ");";
    }
    // A failing ASSERT returns from the lambda only, but gtest still counts it as fatal and skips
    // the test body.
    db_->with_connection([&](Connection& conn) { ASSERT_TRUE(conn.exec(sql)); });
  }

  // Declared before db_ so that it is destroyed after it: db_ lets go of the file before the
  // folder is deleted.
  testing::TempDir dir_;
  std::shared_ptr<Database> db_;
};

// Among raw points a roll-up is placed in the middle of its slice, so the one for 08:00 appears at
// 08:02:30. before is exclusive, while to in raw_every is inclusive.
Points rollup_middles(std::int64_t from, std::int64_t before) {
  Points out;
  for (std::int64_t b = from; b < before; b += kSlice) out.emplace_back(b + kSlice / 2, slice_of(b));
  return out;
}

Points raw_every(std::int64_t step, std::int64_t from, std::int64_t to) {
  Points out;
  for (std::int64_t ts = from; ts <= to; ts += step) out.emplace_back(ts, slice_of(ts));
  return out;
}

Points joined(Points a, const Points& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(ChartArchiveTest, EverySampleInOnePointAndPointsInTimeOrder) {
  struct Case {
    const char* name;
    std::int64_t from, to, bucket;
    Points expected;
  };
  // Hourly, slices 0 to 11 average 5.5, and slices 24 to 35 of the 10:00 hour average 29.5. With
  // raw points the roll-up of 09:00 is left out because it ends at 09:05, after the first raw
  // sample. A range whose ends are equal gives nothing for a wide bucket, even though a raw sample
  // exists at 11:00.
  const std::vector<Case> cases{
      // Hourly means of the five-minute rows; the raw slice of 10:55 joins the 10:00 hour.
      {"hourly", at(8, 0), at(11, 0), 3600000, {{at(8, 0), 5.5}, {at(9, 0), 17.5}, {at(10, 0), 29.5}, {at(11, 0), 36}}},
      {"five minutes", at(8, 0), at(11, 0), kSlice, raw_every(kSlice, at(8, 0), at(11, 0))},
      // Raw points, led by the roll-ups that end before the first raw sample (09:02).
      {"raw", at(8, 0), at(11, 0), 0, joined(rollup_middles(at(8, 0), at(9, 0)), raw_every(20000, at(9, 2), at(11, 0)))},
      {"minutes", at(8, 0), at(11, 0), kMinute,
       joined(rollup_middles(at(8, 0), at(9, 0)), raw_every(kMinute, at(9, 2), at(11, 0)))},
      {"raw only", at(9, 30), at(9, 31), 0, raw_every(20000, at(9, 30), at(9, 31))},
      {"roll-ups only", at(8, 0), at(8, 30), 0, rollup_middles(at(8, 0), at(8, 30))},
      {"empty wide range", at(11, 0), at(11, 0), 3600000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto points = query_chart_archive_points(*db_, "dish", c.from, c.to, c.bucket);
    ASSERT_TRUE(points) << points.error();
    Points got;
    for (const ChartPoint& p : *points) got.emplace_back(p.timestamp, p.download.value_or(-1));
    EXPECT_EQ(got, c.expected);
    for (std::size_t i = 1; i < points->size(); ++i) {
      EXPECT_LT((*points)[i - 1].timestamp, (*points)[i].timestamp) << "at " << i;
    }
  }
}

TEST_F(ChartArchiveTest, WideBucketsKeepLatencyExtremesAndAnswerJson) {
  auto text = query_chart_archive(*db_, "dish", at(10, 0), at(11, 0), 3600000);
  ASSERT_TRUE(text) << text.error();
  // latencyMin 24 comes from the roll-up of 10:00 and latencyMax 35 from the raw slice of 10:55,
  // so the extremes are taken across both tables.
  EXPECT_EQ(*text,
            "[{\"timestamp\":" + std::to_string(at(10, 0)) +
                ",\"download\":29.5,\"upload\":null,\"latency\":29.5,\"dropRate\":null,\"power\":null,"
                "\"satellites\":null,\"latencyMin\":24.0,\"latencyMax\":35.0},{\"timestamp\":" +
                std::to_string(at(11, 0)) +
                ",\"download\":36.0,\"upload\":null,\"latency\":36.0,\"dropRate\":null,\"power\":null,"
                "\"satellites\":null,\"latencyMin\":36.0,\"latencyMax\":36.0}]");
}

// The one-pass bucketing answers exactly what SQL's GROUP BY answers over the same rows.
TEST(ChartBucketsTest, OnePassEqualsGroupByStatement) {
  testing::TempDir dir;
  auto db = Database::open_file(dir.path() / "palox.db", [](std::string_view) {});
  ASSERT_TRUE(db) << db.error();
  std::vector<VozedudozSample> rows;
  for (std::int64_t i = 0; i < 5000; ++i) {
    // 997 ms divides none of the bucket widths, so the rows drift across bucket edges. They span
    // 4984003 ms, reaching past both from and to, so the range cuts rows off at each end.
    VozedudozSample s{.timestamp = 1'700'000'000'000 + i * 997};
    // Columns go missing at different rhythms and upload is not set at all, so averages must skip
    // nulls and be null when a bucket holds nothing else.
    if (i % 7 != 0) s.download = 100.0 / static_cast<double>(i % 13 + 1) + 0.1;
    if (i % 5 != 0) s.latency = std::fmod(static_cast<double>(i) * 1.37, 60.0);
    s.satellites = i % 3 == 0 ? std::nullopt : std::optional<std::int64_t>(10 + i % 4);
    s.power = 50.0 + static_cast<double>(i % 11) / 3.0;
    s.drop_rate = i % 17 == 0 ? std::optional<double>(0.5) : std::nullopt;
    rows.push_back(s);
  }
  ASSERT_TRUE(insert_vozedudoz_samples_batch(**db, "dish", rows));
  const std::int64_t from = 1'700'000'100'000;
  const std::int64_t to = 1'700'004'000'000;
  for (const std::int64_t bucket : {1000LL, 4800LL, 60000LL, 3600000LL}) {
    SCOPED_TRACE(bucket);
    auto got = query_chart_backfill_bucketed(**db, "dish", from, to, bucket);
    ASSERT_TRUE(got) << got.error();
    std::vector<ChartPoint> want = (*db)->with_connection([&](Connection& conn) {
      std::vector<ChartPoint> out;
      // Both operands are integers, so the division rounds down to the bucket start. For a width
      // of 4800 the first bucket is 1700000097600, which lies before from.
      auto stmt = conn.prepare(
          "SELECT (timestamp / ?4) * ?4 AS bucket_ts, AVG(download), AVG(upload), AVG(latency), AVG(drop_rate), "
          "AVG(power), AVG(satellites), MIN(latency), MAX(latency) FROM vozedudoz_samples WHERE device_id = ?1 "
          "AND timestamp >= ?2 AND timestamp <= ?3 GROUP BY bucket_ts ORDER BY bucket_ts ASC");
      EXPECT_TRUE(stmt);
      if (!stmt) return out;
      (void)stmt->bind_text(1, "dish");
      (void)stmt->bind_integer(2, from);
      (void)stmt->bind_integer(3, to);
      (void)stmt->bind_integer(4, bucket);
      while (stmt->step().value_or(false)) out.push_back(read_aggregate_chart_point(*stmt).value());
      return out;
    });
    ASSERT_EQ(got->size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      const ChartPoint& a = (*got)[i];
      const ChartPoint& b = want[i];
      EXPECT_EQ(a.timestamp, b.timestamp);
      EXPECT_EQ(a.download, b.download) << i;
      EXPECT_EQ(a.upload, b.upload) << i;
      EXPECT_EQ(a.latency, b.latency) << i;
      EXPECT_EQ(a.drop_rate, b.drop_rate) << i;
      EXPECT_EQ(a.power, b.power) << i;
      EXPECT_EQ(a.satellites, b.satellites) << i;
      EXPECT_EQ(a.latency_min, b.latency_min) << i;
      EXPECT_EQ(a.latency_max, b.latency_max) << i;
    }
  }
}

}  // namespace
}  // namespace palox::database
