/*
 * Checks the read queries against a real database file and the JSON writers that turn their rows
 * into text. The fixtures insert a small known set of rows, a test runs one query on it, and
 * json_of feeds the result to the matching writer so that values, nulls, order and field names are
 * compared in one string. The ping and router fixtures build on the base one, which has to open
 * the database before they insert. Malformed cells are planted with raw SQL, past the typed insert
 * functions. The last test calls the writers on hand-made rows without a database.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "store/database/ping_queries.h"
#include "store/database/router_queries.h"
#include "store/database/row_json.h"
#include "store/database/telemetry_queries.h"
#include "store/database/writers.h"
#include "database_test_support.h"

namespace palox::database {
namespace {

// Folds both outcomes of a query into one string, so a single comparison covers success and
// failure: a failed result becomes "error: " plus its text, a good one the JSON of its rows. Row
// is deduced from the result, which is why callers pass a Result and not a bare vector.
template <class Row, class Writer>
std::string json_of(const Result<std::vector<Row>>& rows, Writer write) {
  if (!rows) return "error: " + rows.error();
  std::string out;
  write(out, std::span<const Row>(*rows));
  return out;
}

// Gives a test its own database file. dir_ is declared before db_, so on teardown this fixture
// lets go of its handle before the directory object is destroyed.
class QueriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Database::open_file(dir_.path() / "palox.db", [](std::string_view) {});
    // A fatal failure here ends SetUp and keeps the test body from running; without it the next
    // line would read a value that is not there.
    ASSERT_TRUE(opened) << opened.error();
    db_ = *opened;
    // Optional fields left out of a sample stay empty and come back as null. The rows are
    // deliberately out of time order: the one at 3000 is inserted last and gets id 4, after the
    // one at 61000 with id 3, so ids and timestamps do not run in step.
    const std::vector<VozedudozSample> telemetry{
        {.timestamp = 1000, .session_id = "sess_1", .download = 100.0, .upload = 10.5, .latency = 20.0,
         .drop_rate = 0.0, .power = 50.0, .satellites = 11, .obstruction = 1.0, .gps_lat = 52.5, .gps_lon = 13.25,
         .gps_alt = 34.0},
        {.timestamp = 2000, .download = 200.0, .latency = 40.0, .satellites = 12},
        {.timestamp = 61000, .power = 60.0},
        {.timestamp = 3000},
    };
    ASSERT_TRUE(insert_vozedudoz_samples_batch(*db_, "dish", telemetry));
    // This row lies between two "dish" timestamps, so a query that ignored the device would return
    // it in the 1000 to 3000 range and break the expected text.
    const std::vector<VozedudozSample> other{{.timestamp = 1500, .download = 1.0}};
    ASSERT_TRUE(insert_vozedudoz_samples_batch(*db_, "other", other));
  }

  testing::TempDir dir_;
  std::shared_ptr<Database> db_;
};

TEST_F(QueriesTest, TelemetryRowsKeepTheirShapeAndBothEnds) {
  // Rows sitting exactly on 1000 and on 3000 are both returned, so the range is closed at both
  // ends. Id 3 is missing because its timestamp is 61000.
  EXPECT_EQ(json_of(query_vozedudoz(*db_, "dish", 1000, 3000), write_vozedudoz_rows_json),
            R"([{"id":1,"timestamp":1000,"deviceId":"dish","sessionId":"sess_1","download":100.0,"upload":10.5,)"
            R"("latency":20.0,"dropRate":0.0,"power":50.0,"satellites":11,"obstruction":1.0,"gpsLat":52.5,)"
            R"("gpsLon":13.25,"gpsAlt":34.0},)"
            R"({"id":2,"timestamp":2000,"deviceId":"dish","sessionId":null,"download":200.0,"upload":null,)"
            R"("latency":40.0,"dropRate":null,"power":null,"satellites":12,"obstruction":null,"gpsLat":null,)"
            R"("gpsLon":null,"gpsAlt":null},)"
            R"({"id":4,"timestamp":3000,"deviceId":"dish","sessionId":null,"download":null,"upload":null,)"
            R"("latency":null,"dropRate":null,"power":null,"satellites":null,"obstruction":null,"gpsLat":null,)"
            R"("gpsLon":null,"gpsAlt":null}])");
  // All four "dish" rows fall in this range. A limit of 2 keeps those at 1000 and 2000, so the cut
  // is made after ordering from oldest to newest.
  auto limited = query_vozedudoz(*db_, "dish", 0, 100000, 2);
  ASSERT_TRUE(limited);
  ASSERT_EQ(limited->size(), 2u);
  EXPECT_EQ((*limited)[1].sample.timestamp, 2000);  // the newest are left out
  // A limit of 0 means no rows, not "no limit". A reversed range and an unknown device likewise
  // give an empty list and not an error.
  EXPECT_EQ(json_of(query_vozedudoz(*db_, "dish", 0, 100000, 0), write_vozedudoz_rows_json), "[]");
  EXPECT_EQ(json_of(query_vozedudoz(*db_, "dish", 3000, 1000), write_vozedudoz_rows_json), "[]");
  EXPECT_EQ(json_of(query_vozedudoz(*db_, "nobody", 0, 100000), write_vozedudoz_rows_json), "[]");
}

TEST_F(QueriesTest, RawChartPointsHaveNoLatencyExtremes) {
  // Chart points hold satellites as a floating-point number, hence 11.0 here where the row query
  // writes 11. The latency extremes exist only where several samples are merged, so raw points
  // leave them null.
  EXPECT_EQ(json_of(query_chart_backfill(*db_, "dish", 1000, 2000), write_chart_points_json),
            R"([{"timestamp":1000,"download":100.0,"upload":10.5,"latency":20.0,"dropRate":0.0,"power":50.0,)"
            R"("satellites":11.0,"latencyMin":null,"latencyMax":null},)"
            R"({"timestamp":2000,"download":200.0,"upload":null,"latency":40.0,"dropRate":null,"power":null,)"
            R"("satellites":12.0,"latencyMin":null,"latencyMax":null}])");
}

TEST_F(QueriesTest, BucketedChartPointsAverageEachBucket) {
  // A bucket starts at its timestamp rounded down to a multiple of the width: 1000, 2000 and 3000
  // fall in bucket 0, and 61000 in bucket 60000. Nulls are left out of an average instead of
  // counting as zero, so download is (100 + 200) / 2 = 150 although three rows share the bucket,
  // and upload is the single 10.5. A column with no value in the bucket stays null.
  EXPECT_EQ(json_of(query_chart_backfill_bucketed(*db_, "dish", 0, 100000, 60000), write_chart_points_json),
            R"([{"timestamp":0,"download":150.0,"upload":10.5,"latency":30.0,"dropRate":0.0,"power":50.0,)"
            R"("satellites":11.5,"latencyMin":20.0,"latencyMax":40.0},)"
            R"({"timestamp":60000,"download":null,"upload":null,"latency":null,"dropRate":null,"power":60.0,)"
            R"("satellites":null,"latencyMin":null,"latencyMax":null}])");
  EXPECT_EQ(json_of(query_chart_backfill_bucketed(*db_, "nobody", 0, 100000, 60000), write_chart_points_json), "[]");
}

TEST_F(QueriesTest, BucketWidthMustBePositive) {
  // The width is a divisor when buckets are formed, so zero has no meaning and a negative one is
  // refused too. No ping rows exist in this fixture, yet the ping query still fails, which shows
  // that the refusal depends on the width and not on the data.
  for (const std::int64_t width : {std::int64_t{0}, std::int64_t{-60000}}) {
    auto chart = query_chart_backfill_bucketed(*db_, "dish", 0, 100000, width);
    ASSERT_FALSE(chart);
    EXPECT_THAT(chart.error(), ::testing::HasSubstr("bucket width must be a positive number of milliseconds"));
    auto ping = query_ping_samples_bucketed(*db_, "dish", 0, 100000, width);
    ASSERT_FALSE(ping);
    EXPECT_THAT(ping.error(), ::testing::HasSubstr("bucket width must be a positive number of milliseconds"));
  }
}

TEST_F(QueriesTest, BoundsSpanTheDeviceOnly) {
  EXPECT_EQ(query_vozedudoz_bounds(*db_, "dish").value(), std::make_pair(std::int64_t{1000}, std::int64_t{61000}));
  // A device without rows gives a pair of zeros and not an error, so a caller has to read {0, 0}
  // as "nothing stored".
  EXPECT_EQ(query_vozedudoz_bounds(*db_, "nobody").value(), std::make_pair(std::int64_t{0}, std::int64_t{0}));
}

TEST_F(QueriesTest, UnreadableCellsFailTheWholeQuery) {
  // Raw SQL gets values into the table that the typed insert could not carry. SQLite reads 9e999
  // as infinity, and a text that is no number stays text even in a numeric column.
  ASSERT_TRUE(testing::exec(*db_,
                            "INSERT INTO vozedudoz_samples (timestamp, device_id, download, satellites) VALUES "
                            "(2500, 'dish', 9e999, NULL), (2600, 'dish', NULL, 'many')"));
  // The range of 2500 to 2500 picks out the infinite download alone. It is read without error and
  // becomes null in the JSON.
  EXPECT_EQ(json_of(query_chart_backfill(*db_, "dish", 2500, 2500), write_chart_points_json),
            R"([{"timestamp":2500,"download":null,"upload":null,"latency":null,"dropRate":null,"power":null,)"
            R"("satellites":null,"latencyMin":null,"latencyMax":null}])");
  // The wider range also holds good rows, but the one bad cell turns the whole answer into an
  // error instead of a shortened list. The index counts from zero in the select list: timestamp is
  // 0, download 1, and so on to satellites at 6.
  EXPECT_EQ(json_of(query_chart_backfill(*db_, "dish", 0, 5000), write_chart_points_json),
            "error: Chart backfill row collection failed: Invalid column type Text at index: 6, name: satellites");
  EXPECT_THAT(json_of(query_vozedudoz(*db_, "dish", 0, 5000), write_vozedudoz_rows_json),
              ::testing::StartsWith("error: Row collection failed: Invalid column type Text"));
}

// Adds ping rows to the base fixture. The base SetUp has to come first because it opens db_.
class PingQueriesTest : public QueriesTest {
 protected:
  void SetUp() override {
    QueriesTest::SetUp();
    // With a width of 1000 these fall into three groups: "cf" at 0 with two successes out of
    // three, "g" at 0 with one failure, and "g" at 1000 with one success. That last ping succeeded
    // but has no latency, so the two fields are independent.
    const std::vector<PingSample> pings{
        {.timestamp = 0, .address = "1.1.1.1", .target_key = "cf", .success = true, .location = "Paris",
         .service = "dns", .latency_ms = 20.0},
        {.timestamp = 100, .address = "1.1.1.1", .target_key = "cf", .success = true, .location = "Paris",
         .service = "dns", .latency_ms = 30.0},
        {.timestamp = 200, .address = "1.1.1.1", .target_key = "cf", .success = false, .location = "Paris",
         .service = "dns"},
        {.timestamp = 300, .address = "8.8.8.8", .target_key = "g", .success = false},
        {.timestamp = 1000, .address = "8.8.8.8", .target_key = "g", .success = true, .session_id = "s"},
    };
    ASSERT_TRUE(insert_ping_samples_batch(*db_, "dish", pings));
  }
};

TEST_F(PingQueriesTest, RawRowsIncludeBothEnds) {
  // Both ends are included: the pings at 300 and at 1000 sit exactly on the bounds.
  EXPECT_EQ(json_of(query_ping_samples(*db_, "dish", 300, 1000), write_ping_samples_json),
            R"([{"id":4,"timestamp":300,"deviceId":"dish","sessionId":null,"address":"8.8.8.8","targetKey":"g",)"
            R"("service":null,"location":null,"latencyMs":null,"success":false},)"
            R"({"id":5,"timestamp":1000,"deviceId":"dish","sessionId":"s","address":"8.8.8.8","targetKey":"g",)"
            R"("service":null,"location":null,"latencyMs":null,"success":true}])");
  EXPECT_EQ(json_of(query_ping_samples(*db_, "nobody", 0, 1000), write_ping_samples_json), "[]");
}

TEST_F(PingQueriesTest, BucketsCountAndAverageSuccessesPerTarget) {
  // The ping at 1000 is inside the closed range and opens a second bucket, since 1000 / 1000 *
  // 1000 = 1000, while 0 to 300 round down to 0.
  auto buckets = query_ping_samples_bucketed(*db_, "dish", 0, 1000, 1000);
  ASSERT_TRUE(buckets) << buckets.error();
  // Targets within one bucket come in no fixed order.
  std::sort(buckets->begin(), buckets->end(), [](const PingBucket& a, const PingBucket& b) {
    // Time first and target second gives a full order here, as no two groups share both values.
    return std::tie(a.bucket_ts, a.target_key) < std::tie(b.bucket_ts, b.target_key);
  });
  // The sorted vector is wrapped in a Result again because json_of takes one. For "cf" the average
  // is (20 + 30) / 2 = 25, with the failed ping counted only in totalCount. "g" at 1000 has a
  // success but a null average, as that ping carried no latency.
  EXPECT_EQ(json_of(Result<std::vector<PingBucket>>(*buckets), write_ping_bucket_rows_json),
            R"([{"bucketTs":0,"targetKey":"cf","service":"dns","location":"Paris","avgLatencyMs":25.0,)"
            R"("successCount":2,"totalCount":3},)"
            R"({"bucketTs":0,"targetKey":"g","service":null,"location":null,"avgLatencyMs":null,)"
            R"("successCount":0,"totalCount":1},)"
            R"({"bucketTs":1000,"targetKey":"g","service":null,"location":null,"avgLatencyMs":null,)"
            R"("successCount":1,"totalCount":1}])");
}

TEST_F(PingQueriesTest, SuccessOutsideThirtyTwoBitsIsRefused) {
  // 4294967296 is 2 to the power 32, whose low 32 bits are all zero. A reader that cut the value
  // down to 32 bits would report a plain failed ping; the query has to give an error instead. Id 1
  // is the ping at timestamp 0, the only one the range below selects.
  ASSERT_TRUE(testing::exec(*db_, "UPDATE ping_samples SET success = 4294967296 WHERE id = 1"));
  EXPECT_THAT(json_of(query_ping_samples(*db_, "dish", 0, 0), write_ping_samples_json),
              ::testing::StartsWith("error: Row collection failed: "));
}

class RouterQueriesTest : public QueriesTest {
 protected:
  void SetUp() override {
    QueriesTest::SetUp();
    // The first text contains an escaped quote and the second is not JSON at all, so any attempt
    // to parse or reformat snapshots on the way through would show.
    const std::vector<RouterSnapshotRow> snaps{{100, R"({"a":"x\"y"})"}, {200, "not json\n"}, {300, "{}"}};
    ASSERT_TRUE(insert_router_snapshots_batch(*db_, std::nullopt, "router", snaps));
    const std::vector<RouterMetricRow> metrics{
        {.timestamp = 100, .dish_latency = 1.5, .pop_latency = 20.0, .pop_ipv6_latency = 21.0,
         .internet_latency = 30.0, .dish_drop = 0.0, .pop_drop = 0.01, .pop_ipv6_drop = 0.02, .internet_drop = 0.5},
        {.timestamp = 200},
    };
    ASSERT_TRUE(insert_router_metrics_batch(*db_, "router", metrics));
  }
};

TEST_F(RouterQueriesTest, SnapshotsAreHalfOpenAndCarriedAsText) {
  // The snapshot at 300 is left out because the end is exclusive, unlike in the telemetry and ping
  // queries. The stored text is written as a JSON string, so its own backslash and quote are
  // escaped once more.
  EXPECT_EQ(json_of(query_router_snapshots(*db_, "router", 100, 300), write_router_snapshots_json),
            R"([{"routerJson":"{\"a\":\"x\\\"y\"}","timestamp":100},{"routerJson":"not json\n","timestamp":200}])");
  // Two ranges that meet at 200 return three rows together, so the snapshot on the shared bound is
  // neither lost nor read twice.
  auto left = query_router_snapshots(*db_, "router", 0, 200);
  auto right = query_router_snapshots(*db_, "router", 200, 400);
  ASSERT_TRUE(left && right);
  EXPECT_EQ(left->size() + right->size(), 3u);
  EXPECT_EQ(json_of(query_router_snapshots(*db_, "dish", 0, 400), write_router_snapshots_json), "[]");
}

TEST_F(RouterQueriesTest, MetricsKeepTheirEightValues) {
  // An end of 201 takes in the row at 200 even when the end is exclusive. That row was inserted
  // with a timestamp only, and its eight values come back as null, not zero.
  EXPECT_EQ(json_of(query_router_metrics(*db_, "router", 100, 201), write_router_metric_rows_json),
            R"([{"timestamp":100,"dishLatency":1.5,"popLatency":20.0,"popIpv6Latency":21.0,"internetLatency":30.0,)"
            R"("dishDrop":0.0,"popDrop":0.01,"popIpv6Drop":0.02,"internetDrop":0.5},)"
            R"({"timestamp":200,"dishLatency":null,"popLatency":null,"popIpv6Latency":null,"internetLatency":null,)"
            R"("dishDrop":null,"popDrop":null,"popIpv6Drop":null,"internetDrop":null}])");
  // As with telemetry, text in a numeric column fails the whole query, here with its own prefix,
  // "Row mapping failed".
  ASSERT_TRUE(testing::exec(*db_, "UPDATE router_metrics SET pop_drop = 'high' WHERE timestamp = 200"));
  EXPECT_THAT(json_of(query_router_metrics(*db_, "router", 0, 1000), write_router_metric_rows_json),
              ::testing::StartsWith("error: Row mapping failed: Invalid column type Text"));
}

TEST_F(RouterQueriesTest, RangeQueriesUseAnIndex) {
  for (const char* sql :
       {"SELECT timestamp, router_json FROM router_snapshots WHERE device_id = ?1 AND timestamp >= ?2 AND "
        "timestamp < ?3 ORDER BY timestamp LIMIT 2000",
        "SELECT (timestamp / ?4) * ?4 AS b, AVG(download) FROM vozedudoz_samples WHERE device_id = ?1 AND "
        "timestamp >= ?2 AND timestamp <= ?3 GROUP BY b"}) {
    std::string details;
    // A failed ASSERT_TRUE in the lambda leaves only the lambda. The details then stay empty, and
    // the "USING INDEX" check below fails as well.
    db_->with_connection([&](Connection& conn) {
      // EXPLAIN QUERY PLAN describes the plan without running the query, so the parameters can
      // stay unbound. Its fourth column, index 3, holds the readable description of a step.
      auto stmt = conn.prepare(std::string("EXPLAIN QUERY PLAN ") + sql);
      ASSERT_TRUE(stmt);
      while (stmt->step().value_or(false)) details += stmt->text(3).value_or("") + " | ";
    });
    // SQLite writes SEARCH for a lookup by key and SCAN for a walk over all entries. A scan can
    // use an index too, so both checks are needed to show that the range is really narrowed.
    EXPECT_THAT(details, ::testing::HasSubstr("USING INDEX")) << sql;
    EXPECT_THAT(details, ::testing::Not(::testing::HasSubstr("SCAN"))) << sql;
  }
}

TEST(RowJsonTest, FloatsTextsAndEmptyLists) {
  std::string out;
  write_chart_points_json(out, {});
  EXPECT_EQ(out, "[]");
  out.clear();
  // JSON has no NaN or infinity, so both become null. Finite numbers keep a floating-point form:
  // 12.0 keeps its fraction, 1e21 is written with an exponent, and negative zero keeps its sign.
  const std::vector<ChartPoint> points{{.timestamp = -1,
                                        .download = std::numeric_limits<double>::quiet_NaN(),
                                        .upload = std::numeric_limits<double>::infinity(),
                                        .latency = 0.1,
                                        .drop_rate = 1e21,
                                        .power = -0.0,
                                        .satellites = 12.0}};
  write_chart_points_json(out, points);
  EXPECT_EQ(out, R"([{"timestamp":-1,"download":null,"upload":null,"latency":0.1,"dropRate":1e+21,"power":-0.0,)"
                 R"("satellites":12.0,"latencyMin":null,"latencyMax":null}])");
  out.clear();
  const std::vector<SessionMarkerRow> markers{{.id = 1, .session_id = "s", .timestamp = 5, .type = "note",
                                               .label = std::string("a\"b\\c\n\x01\t")}};
  write_marker_rows_json(out, markers);
  EXPECT_EQ(out, R"([{"id":1,"sessionId":"s","timestamp":5,"type":"note","label":"a\"b\\c\n\u0001\t",)"
                 R"("colorName":null,"icon":null,"gpsLat":null,"gpsLon":null}])");
  out.clear();
  const std::vector<SpeedTestRow> tests{{.timestamp = 1, .router_test_id = 42, .down_samples = 3, .source = "manual"}};
  write_speed_test_rows_json(out, tests);
  EXPECT_EQ(out, R"([{"timestamp":1,"routerTestId":42,"downloadAvg":null,"downloadPeak":null,"uploadAvg":null,)"
                 R"("uploadPeak":null,"latency":null,"downSamples":3,"upSamples":null,"durationMs":null,)"
                 R"("source":"manual"}])");
  out.clear();
  // The result is itself JSON text but is written as a string, "{}" in quotes, and not as a nested
  // object, so a reader has to parse it a second time.
  const std::vector<DiagnosticResultRow> diags{{.timestamp = 2, .tool = "ping", .result_json = "{}"}};
  write_diagnostic_rows_json(out, diags);
  EXPECT_EQ(out, R"([{"timestamp":2,"tool":"ping","target":null,"paramsJson":null,"resultJson":"{}"}])");
}

}  // namespace
}  // namespace palox::database
