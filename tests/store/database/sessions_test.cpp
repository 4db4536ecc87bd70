// Session rows, bookmarks, markers, snapshots and the session reads, through the argument
// reader on the process-wide handle (its own test program, so it owns that handle).
#include <gtest/gtest.h>

#include "store/database/database_commands.h"
#include "store/database/session_commands.h"
#include "store/database/sessions.h"
#include "database_test_support.h"
#include "shell/commands/dispatcher.h"

namespace palox::database {
namespace {

using commands::CommandResult;
using commands::Json;

// Builds a failed result, so that expected refusals can sit in the same tables as expected answers
// and be compared with one EXPECT_EQ.
CommandResult error(std::string text) { return std::unexpected(std::move(text)); }

// One store for the whole program; every test works on session ids of its own.
class SessionsTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the class. The registry is filled last, because the
  // commands need the paths set in the services.
  static void SetUpTestSuite() {
    home_ = new testing::TempDir();
    services_ = new commands::Services();
    services_->paths.app_data = home_->path() / "data";
    services_->paths.downloads = home_->path() / "Downloads";
    registry_ = new commands::CommandRegistry();
    register_database_commands(*registry_, *services_);
  }
  // The registry goes first, as it was filled from the services, and the temporary folder last.
  static void TearDownTestSuite() {
    delete registry_;
    delete services_;
    delete home_;
  }

  static CommandResult call(std::string_view name, const std::string& args = "{}") {
    const commands::CommandSpec* spec = commands::find_command(name);
    EXPECT_NE(spec, nullptr) << name;
    return commands::run_body(*registry_, *spec, Json::parse(args), {});
  }
  // For calls that must succeed and whose answer does not matter. The message after the ASSERT is
  // evaluated only on failure, so error() is not touched on a good result.
  static void ok(std::string_view name, const std::string& args) {
    auto answer = call(name, args);
    ASSERT_TRUE(answer) << name << " " << args << ": " << answer.error();
  }
  // The answer's JSON text, as the front end receives it.
  static std::string text(std::string_view name, const std::string& args = "{}") {
    auto answer = call(name, args);
    EXPECT_TRUE(answer) << name << " " << args << ": " << (answer ? "" : answer.error());
    return answer && answer->is_string() ? answer->get<std::string>() : "<no text>";
  }
  // Opens the store on first use and returns the same one afterwards, which lets tests insert and
  // inspect rows behind the commands' backs.
  static Database& db() { return **get_database(services_->paths.app_data); }
  static void sql(const std::string& statements) {
    auto done = testing::exec(db(), statements);
    ASSERT_TRUE(done) << done.error() << "\n" << statements;
  }
  // Reads a single value as text. Queries that join columns with || need IFNULL around optional
  // ones, because one NULL would turn the whole text into NULL.
  static std::string value(const std::string& query) { return testing::single_value(db(), query); }

  static testing::TempDir* home_;
  static commands::Services* services_;
  static commands::CommandRegistry* registry_;
};
testing::TempDir* SessionsTest::home_ = nullptr;
commands::Services* SessionsTest::services_ = nullptr;
commands::CommandRegistry* SessionsTest::registry_ = nullptr;

TEST_F(SessionsTest, BookmarkCreateAndUpdate) {
  // Only the required fields are given: type and status get their defaults, while the missing
  // interval and name are stored as NULL.
  ok("create_session_bookmark", R"({"id":"sess_b1","deviceId":"dish-1","startTime":1000})");
  EXPECT_EQ(value("SELECT type || '|' || status || '|' || IFNULL(polling_interval_ms, 'NULL') || '|' || "
                  "IFNULL(name, 'NULL') FROM sessions WHERE id = 'sess_b1'"),
            "manual|recording|NULL|NULL");

  ok("create_session_bookmark",
     R"({"id":"sess_b2","deviceId":"dish-1","name":"Drive","startTime":2000,"sessionType":"auto",)"
     R"("pollingIntervalMs":500,"terminalHardware":"rev4","settingsJson":"{\"gpsEnabled\":true}"})");
  // A second bookmark with the same id must fail and not replace the first; the row read below
  // still has to show dish-1.
  auto dup = call("create_session_bookmark", R"({"id":"sess_b2","deviceId":"other","startTime":9})");
  ASSERT_FALSE(dup);
  EXPECT_TRUE(dup.error().starts_with("Insert session failed: ")) << dup.error();
  EXPECT_NE(dup.error().find("UNIQUE"), std::string::npos) << dup.error();

  auto row = get_session(db(), "sess_b2");
  // The outer result tells whether the query worked, the inner one whether a row was found.
  ASSERT_TRUE(row && *row);
  // Filled by position, so the values must follow the field order of SessionRow.
  const SessionRow expected{"sess_b2", "dish-1", "Drive", 2000, std::nullopt, "recording", "auto", 500, "rev4",
                            R"({"gpsEnabled":true})", std::nullopt};
  EXPECT_EQ((*row)->device_id, expected.device_id);
  EXPECT_EQ((*row)->name, expected.name);
  EXPECT_EQ((*row)->start_time, expected.start_time);
  EXPECT_EQ((*row)->type, expected.type);
  EXPECT_EQ((*row)->polling_interval_ms, expected.polling_interval_ms);
  EXPECT_EQ((*row)->terminal_hardware, expected.terminal_hardware);
  EXPECT_EQ((*row)->settings_json, expected.settings_json);
  EXPECT_EQ((*row)->summary_json, expected.summary_json);

  // An update without any field is accepted and changes nothing.
  ok("update_session_bookmark", R"({"id":"sess_b2"})");
  // An explicit null counts as a field left out, not as a request to clear it: the name is still
  // "Drive" at the end.
  ok("update_session_bookmark", R"({"id":"sess_b2","name":null,"endTime":null})");
  // Updating an unknown id succeeds as well, but must not create a row; the last check of this
  // test looks for one.
  ok("update_session_bookmark", R"({"id":"nobody","status":"complete"})");
  ok("update_session_bookmark", R"({"id":"sess_b2","status":"complete","endTime":5000,"summaryJson":"{}"})");
  EXPECT_EQ(value("SELECT name || '|' || status || '|' || end_time || '|' || summary_json FROM sessions "
                  "WHERE id = 'sess_b2'"),
            "Drive|complete|5000|{}");
  EXPECT_EQ(value("SELECT COUNT(*) FROM sessions WHERE id = 'nobody'"), "0");
}

TEST_F(SessionsTest, UpdateStatementPlacesFieldsInFixedOrder) {
  struct Case {
    SessionUpdate update;
    std::string sql;
    std::size_t values;
  };
  // Filled by position in the order the statement uses: status, end time, name, summary, device,
  // hardware, settings, interval, type and start time.
  SessionUpdate all{"s", 1, "n", "{}", "d", "h", "{}", 2, "t", 3};
  // Each field that is set adds one placeholder, and the id adds the last: 2 + 1 = 3 values in the
  // first case and 10 + 1 = 11 in the second.
  const std::vector<Case> cases = {
      {SessionUpdate{.status = "complete", .end_time = 7}, "UPDATE sessions SET status = ?, end_time = ? WHERE id = ?",
       3},
      {all,
       "UPDATE sessions SET status = ?, end_time = ?, name = ?, summary_json = ?, device_id = ?, "
       "terminal_hardware = ?, settings_json = ?, polling_interval_ms = ?, type = ?, start_time = ? WHERE id = ?",
       11},
  };
  for (const auto& k : cases) {
    auto statement = session_update_statement("x", k.update);
    ASSERT_TRUE(statement);
    EXPECT_EQ(statement->sql, k.sql);
    ASSERT_EQ(statement->values.size(), k.values);
    // The id has to be the last value, because the placeholder of the WHERE clause comes after all
    // the SET ones; any other place would bind it to a column.
    EXPECT_EQ(std::get<std::string>(statement->values.back()), "x");
  }
  // With nothing to set there is no statement at all, as an UPDATE with an empty SET list is not
  // valid SQL.
  EXPECT_FALSE(session_update_statement("x", {}));
  EXPECT_EQ(std::get<std::string>(session_update_statement("x", all)->values.front()), "s");
}

TEST_F(SessionsTest, MarkersAndSnapshots) {
  ok("create_session_bookmark", R"({"id":"sess_m","deviceId":"dish-1","startTime":1000})");
  // The marker table refers to the sessions table, so a marker for a session that does not exist
  // is refused by SQLite's foreign key check.
  auto orphan = call("insert_session_marker", R"({"sessionId":"sess_none","timestamp":1,"markerType":"outage"})");
  ASSERT_FALSE(orphan);
  EXPECT_TRUE(orphan.error().starts_with("Insert marker failed: FOREIGN KEY")) << orphan.error();

  // The marker with the later timestamp goes in first, so that order by id and order by time
  // differ.
  auto second = call("insert_session_marker",
                     R"({"sessionId":"sess_m","timestamp":3000,"markerType":"speed-test","label":"Test",)"
                     R"("colorName":"blue","icon":"bolt","gpsLat":51.5,"gpsLon":-0.25})");
  auto first = call("insert_session_marker", R"({"sessionId":"sess_m","timestamp":2000,"markerType":"outage"})");
  ASSERT_TRUE(second && first);
  ASSERT_TRUE(second->is_number_integer() && first->is_number_integer());
  EXPECT_GT(first->get<std::int64_t>(), second->get<std::int64_t>());

  // The name a belongs to the marker at 2000 and b to the one at 3000. The list must start with a
  // although its id is the higher one.
  const std::string a = std::to_string(first->get<std::int64_t>());
  const std::string b = std::to_string(second->get<std::int64_t>());
  EXPECT_EQ(text("get_session_markers_cmd", R"({"sessionId":"sess_m"})"),
            R"([{"id":)" + a +
                R"(,"sessionId":"sess_m","timestamp":2000,"type":"outage","label":null,"colorName":null,)"
                R"("icon":null,"gpsLat":null,"gpsLon":null},{"id":)" +
                b +
                R"(,"sessionId":"sess_m","timestamp":3000,"type":"speed-test","label":"Test","colorName":"blue",)"
                R"("icon":"bolt","gpsLat":51.5,"gpsLon":-0.25}])");
  EXPECT_EQ(text("get_session_markers_cmd", R"({"sessionId":"unknown"})"), "[]");

  struct Case {
    std::string name;
    std::string args;
    CommandResult expected;
  };
  // The cases run in order on one session and build on each other: no snapshot at first, then a
  // save, then a read that returns what was saved. The saved text lacks its closing brace on
  // purpose, since it must come back unchanged and unparsed. A save for an unknown session reports
  // success but stores nothing.
  const std::vector<Case> cases = {
      {"get_session_snapshot", R"({"sessionId":"sess_m"})", Json(nullptr)},
      {"get_session_snapshot", R"({"sessionId":"unknown"})", Json(nullptr)},
      {"save_session_snapshot", R"({"sessionId":"unknown","snapshotJson":"{}"})", Json(nullptr)},
      {"save_session_snapshot", R"({"sessionId":"sess_m","snapshotJson":"{\"capturedAt\":5"})", Json(nullptr)},
      {"get_session_snapshot", R"({"sessionId":"sess_m"})", Json(R"({"capturedAt":5)")},
      {"get_session_snapshot", R"({"sessionId":"a..b"})", error("Invalid session ID")},
      {"save_session_snapshot", R"({"sessionId":"a/b","snapshotJson":"{}"})", error("Invalid session ID")},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name + " " + k.args);
    EXPECT_EQ(call(k.name, k.args), k.expected);
  }
  // Confirms that saving a snapshot for the unknown id did not create a session.
  EXPECT_EQ(value("SELECT COUNT(*) FROM sessions WHERE id = 'unknown'"), "0");
}

TEST_F(SessionsTest, OverviewOfASmallSession) {
  ok("create_session_bookmark",
     R"({"id":"sess_o","deviceId":"dish-9","name":"Hill","startTime":1000,"terminalHardware":"rev3"})");
  // The three rows differ in what they lack: the second has no position, and the third has nothing
  // but one. The last row shares device and time with the second but belongs to another session,
  // and its values of 999 would show up in the results if the session filter failed.
  sql("INSERT INTO vozedudoz_samples (timestamp, device_id, session_id, download, upload, latency, drop_rate, power, "
      "satellites, gps_lat, gps_lon, gps_alt) VALUES "
      "(1000, 'dish-9', 'sess_o', 100, 10, 30, 0, 50, 8, 51.5, -0.5, 20), "
      "(1001, 'dish-9', 'sess_o', 200, NULL, 40, NULL, NULL, 9, NULL, NULL, NULL), "
      "(1002, 'dish-9', 'sess_o', NULL, NULL, NULL, NULL, NULL, NULL, 51, 1, NULL), "
      "(1001, 'dish-9', 'other', 999, 999, 999, 999, 999, 99, 0, 0, 0)");
  ok("insert_session_marker", R"({"sessionId":"sess_o","timestamp":1001,"markerType":"session-start"})");
  // The id is assigned by the store, so it is read back for the expected text instead of being
  // fixed.
  const std::string marker = value("SELECT id FROM session_markers WHERE session_id = 'sess_o'");
  // Stored as text with z before a; the overview returns it as an object with its keys sorted.
  ok("update_session_bookmark", R"({"id":"sess_o","summaryJson":"{\"z\":1,\"a\":[2.5,null]}"})");

  // The session spans only 2 ms, so each timestamp keeps a chart point of its own, and the lowest
  // and highest latency equal the value. The track holds just the two rows with a position.
  // Averaged fields come out as floats, so 8 satellites read 8.0.
  EXPECT_EQ(text("get_session_overview", R"({"sessionId":"sess_o"})"),
            R"({"chartData":[)"
            R"({"timestamp":1000,"download":100.0,"upload":10.0,"latency":30.0,"dropRate":0.0,"power":50.0,)"
            R"("satellites":8.0,"latencyMin":30.0,"latencyMax":30.0},)"
            R"({"timestamp":1001,"download":200.0,"upload":null,"latency":40.0,"dropRate":null,"power":null,)"
            R"("satellites":9.0,"latencyMin":40.0,"latencyMax":40.0},)"
            R"({"timestamp":1002,"download":null,"upload":null,"latency":null,"dropRate":null,"power":null,)"
            R"("satellites":null,"latencyMin":null,"latencyMax":null}],)"
            R"("gpsTrack":[{"timestamp":1000,"lat":51.5,"lon":-0.5,"alt":20.0,"download":100.0,"upload":10.0,)"
            R"("latency":30.0,"dropRate":0.0},{"timestamp":1002,"lat":51.0,"lon":1.0,"alt":null,"download":null,)"
            R"("upload":null,"latency":null,"dropRate":null}],)"
            R"("summary":{"a":[2.5,null],"z":1},)"
            R"("markers":[{"id":)" +
                marker +
                R"(,"sessionId":"sess_o","timestamp":1001,"type":"session-start","label":null,"colorName":null,)"
                R"("icon":null,"gpsLat":null,"gpsLon":null}],)"
                R"("name":"Hill","startTime":1000,"endTime":null,"dataPoints":3,"status":"recording",)"
                R"("terminalHardware":"rev3","deviceId":"dish-9"})");

  // Both bounds are inclusive, as the rows at 1001 and 1002 are both returned. Unlike the
  // overview, this read leaves the latency minimum and maximum null.
  EXPECT_EQ(text("get_session_range", R"({"sessionId":"sess_o","fromTs":1001,"toTs":1002})"),
            R"([{"timestamp":1001,"download":200.0,"upload":null,"latency":40.0,"dropRate":null,"power":null,)"
            R"("satellites":9.0,"latencyMin":null,"latencyMax":null},)"
            R"({"timestamp":1002,"download":null,"upload":null,"latency":null,"dropRate":null,"power":null,)"
            R"("satellites":null,"latencyMin":null,"latencyMax":null}])");
  // Reversed bounds and, below, an unknown session give an empty list, not an error.
  EXPECT_EQ(text("get_session_range", R"({"sessionId":"sess_o","fromTs":1002,"toTs":1001})"), "[]");
  EXPECT_EQ(text("get_session_range", R"({"sessionId":"unknown","fromTs":0,"toTs":5000})"), "[]");
}

TEST_F(SessionsTest, OverviewSummaryAndEmptyCharts) {
  // One sample at one timestamp: no chart, but the count and the track.
  ok("create_session_bookmark", R"({"id":"sess_one","deviceId":"d","startTime":5})");
  sql("INSERT INTO vozedudoz_samples (timestamp, device_id, session_id, gps_lat, gps_lon) "
      "VALUES (5, 'd', 'sess_one', 1, 2)");
  // Without a stored summary the overview supplies one that holds just the sample count, and a
  // session without a name is shown as "Untitled Session".
  EXPECT_EQ(text("get_session_overview", R"({"sessionId":"sess_one"})"),
            R"({"chartData":[],"gpsTrack":[{"timestamp":5,"lat":1.0,"lon":2.0,"alt":null,"download":null,)"
            R"("upload":null,"latency":null,"dropRate":null}],"summary":{"dataPoints":1},"markers":[],)"
            R"("name":"Untitled Session","startTime":5,"endTime":null,"dataPoints":1,"status":"recording",)"
            R"("terminalHardware":null,"deviceId":"d"})");

  struct Case {
    std::string summary;  // empty: none stored
    std::string expected;
  };
  // The cases share one session, so the one without a stored summary must come first. Text that
  // does not parse falls back to the sample count, while the text null is valid JSON and passes
  // through as null. The last case shows that keys are sorted in nested objects too.
  const std::vector<Case> cases = {
      {"", R"({"dataPoints":0})"},
      {"not json", R"({"dataPoints":0})"},
      {"null", "null"},
      {R"({"b":2,"a":{"d":1,"c":0}})", R"({"a":{"c":0,"d":1},"b":2})"},
  };
  ok("create_session_bookmark", R"({"id":"sess_empty","deviceId":"d","startTime":7})");
  for (const auto& k : cases) {
    SCOPED_TRACE(k.summary);
    if (!k.summary.empty()) {
      // The arguments are built as a JSON object and then dumped, so the quotes inside the summary
      // text are escaped correctly.
      ok("update_session_bookmark", Json{{"id", "sess_empty"}, {"summaryJson", k.summary}}.dump());
    }
    EXPECT_EQ(text("get_session_overview", R"({"sessionId":"sess_empty"})"),
              R"({"chartData":[],"gpsTrack":[],"summary":)" + k.expected +
                  R"(,"markers":[],"name":"Untitled Session","startTime":7,"endTime":null,"dataPoints":0,)"
                  R"("status":"recording","terminalHardware":null,"deviceId":"d"})");
  }

  // A latitude without a longitude is enough to bring the row into the track, where reading it
  // fails and takes the whole overview with it. This comes last because the session has no
  // readable overview from here on.
  sql("INSERT INTO vozedudoz_samples (timestamp, device_id, session_id, gps_lat) VALUES (9, 'd', 'sess_empty', 1)");
  auto broken = call("get_session_overview", R"({"sessionId":"sess_empty"})");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("GPS track row collection failed: ")) << broken.error();
}

TEST_F(SessionsTest, OverviewOfAnHourHasAtMost501AlignedPoints) {
  // The width is the span divided by 500: one hour is 3,600,000 ms, which gives 7200. A span of
  // 999 ms gives 1. The full 64-bit range spans 2^64 - 1, too much for a signed number, and a
  // 500th of it equals INT64_MAX / 250, so the last check fails if the subtraction overflows.
  EXPECT_EQ(overview_bucket_width(7200 * 1000, 7200 * 1000 + 3'600'000), 7200);
  EXPECT_EQ(overview_bucket_width(0, 86'400'000), 172'800);
  EXPECT_EQ(overview_bucket_width(0, 999), 1);
  EXPECT_EQ(overview_bucket_width(INT64_MIN, INT64_MAX), INT64_MAX / 250);

  ok("create_session_bookmark", R"({"id":"sess_hour","deviceId":"d","startTime":7200000})");
  // One row a second from 7,200,000 to 10,800,000 with both ends included, which makes 3601 rows.
  sql("WITH RECURSIVE t(x) AS (SELECT 7200000 UNION ALL SELECT x + 1000 FROM t WHERE x < 10800000) "
      "INSERT INTO vozedudoz_samples (timestamp, device_id, session_id, latency) "
      "SELECT x, 'd', 'sess_hour', 20 FROM t");
  const Json overview = Json::parse(text("get_session_overview", R"({"sessionId":"sess_hour"})"));
  EXPECT_EQ(overview["dataPoints"], 3601);
  const Json& chart = overview["chartData"];
  // With a width of 7200 the rows fall into buckets 1000 to 1500. That is 501 and not 500, because
  // the last row lies exactly on a boundary and opens one more bucket.
  EXPECT_LE(chart.size(), 501u);
  EXPECT_GE(chart.size(), 490u);
  // A point carries the start of its bucket, counted from zero and not from the start of the
  // session, so every timestamp is a multiple of 7200.
  for (const Json& point : chart) EXPECT_EQ(point["timestamp"].get<std::int64_t>() % 7200, 0) << point;
  EXPECT_EQ(chart.front()["timestamp"], 7200000);
  EXPECT_EQ(chart.back()["timestamp"], 10800000);
}

TEST_F(SessionsTest, InvalidAndUnknownIds) {
  // An empty id, either kind of slash or two dots in a row are refused before the store is
  // searched, which the message shows: it differs from the one for an unknown session.
  for (const std::string id : {"", "a/b", "a\\b", "x..y"}) {
    for (const std::string name : {"get_session_overview", "delete_session_cmd"}) {
      SCOPED_TRACE(name + " " + id);
      EXPECT_EQ(call(name, Json{{"sessionId", id}}.dump()), error("Invalid session ID"));
    }
    EXPECT_EQ(call("get_session_range", Json{{"sessionId", id}, {"fromTs", 0}, {"toTs", 1}}.dump()),
              error("Invalid session ID"));
  }
  EXPECT_EQ(call("get_session_overview", R"({"sessionId":"sess_missing"})"),
            error("Session 'sess_missing' not found"));
  // Deleting a session that does not exist succeeds, while asking for its overview is an error.
  EXPECT_EQ(call("delete_session_cmd", R"({"sessionId":"sess_missing"})"), Json(nullptr));
}

TEST_F(SessionsTest, DeleteKeepsPingAndSpeedTestRows) {
  ok("create_session_bookmark", R"({"id":"sess_del","deviceId":"d","startTime":1})");
  ok("insert_session_marker", R"({"sessionId":"sess_del","timestamp":2,"markerType":"outage"})");
  // One row in each table that carries the session id, so the check below can tell which ones the
  // delete clears.
  sql("INSERT INTO vozedudoz_samples (timestamp, device_id, session_id) VALUES (2, 'd', 'sess_del');"
      "INSERT INTO ping_samples (device_id, session_id, timestamp, address, target_key) "
      "VALUES ('d', 'sess_del', 2, '127.0.0.1', 'k');"
      "INSERT INTO speed_test_results (device_id, session_id, timestamp) VALUES ('d', 'sess_del', 2)");
  EXPECT_EQ(call("delete_session_cmd", R"({"sessionId":"sess_del"})"), Json(nullptr));
  // Joins five counts into one text, in the order sessions, markers, telemetry, pings and speed
  // tests: "00011" means the first three are gone and the last two are kept.
  EXPECT_EQ(value("SELECT (SELECT COUNT(*) FROM sessions WHERE id = 'sess_del') || "
                  "(SELECT COUNT(*) FROM session_markers WHERE session_id = 'sess_del') || "
                  "(SELECT COUNT(*) FROM vozedudoz_samples WHERE session_id = 'sess_del') || "
                  "(SELECT COUNT(*) FROM ping_samples WHERE session_id = 'sess_del') || "
                  "(SELECT COUNT(*) FROM speed_test_results WHERE session_id = 'sess_del')"),
            "00011");
}

TEST_F(SessionsTest, TheSessionBeingRecordedIsNotDeleted) {
  ok("create_session_bookmark", R"({"id":"sess_live","deviceId":"d","startTime":1})");
  sql("INSERT INTO vozedudoz_samples (timestamp, device_id, session_id) VALUES (2, 'd', 'sess_live')");
  // The callback below captures this by reference, so the test can change the recorded session
  // later without registering the commands again.
  std::optional<std::string> recording = "sess_live";
  // Works on a copy, so the callback does not reach the services shared by the other tests. The
  // copy keeps the same data path and therefore reaches the same store.
  commands::Services services = *services_;  // the same store
  services.recording_session = [&recording] { return recording; };
  commands::CommandRegistry guarded;
  register_database_commands(guarded, services);
  const auto del = [&guarded] {
    const auto* spec = commands::find_command("delete_session_cmd");
    return commands::run_body(guarded, *spec, Json::parse(R"({"sessionId":"sess_live"})"), {});
  };
  EXPECT_EQ(del(), error("Session 'sess_live' is being recorded; stop the recording before deleting it"));
  // The refusal must come before anything is deleted: the session and its sample are both still
  // there.
  EXPECT_EQ(value("SELECT (SELECT COUNT(*) FROM sessions WHERE id = 'sess_live') || "
                  "(SELECT COUNT(*) FROM vozedudoz_samples WHERE session_id = 'sess_live')"),
            "11");
  // Only the session being recorded is protected; while another one is recorded, this one can be
  // deleted.
  recording = "sess_other";
  EXPECT_EQ(del(), Json(nullptr));
  EXPECT_EQ(value("SELECT COUNT(*) FROM sessions WHERE id = 'sess_live'"), "0");
}

// Runs last in this program's order: it lists every session the tests above left behind.
TEST_F(SessionsTest, ZListsLeaveOutPseudoRows) {
  // The two retention settings are kept as rows in the sessions table, under ids that start with
  // two underscores. The lists below must not show them.
  ok("set_retention_config", R"({"days":30})");
  ok("set_session_retention_config", R"({"days":7})");
  // An underscore is a wildcard in LIKE, so it is escaped to match only real underscores;
  // unescaped, the pattern would match any id of two or more characters.
  ASSERT_EQ(value("SELECT COUNT(*) FROM sessions WHERE id LIKE '\\_\\_%' ESCAPE '\\'"), "2");
  // Removes the sessions of the earlier tests but keeps the two settings rows, so the lists can be
  // compared as whole texts.
  sql("DELETE FROM sessions WHERE id NOT LIKE '\\_\\_%' ESCAPE '\\'");
  sql("DELETE FROM vozedudoz_samples");

  ok("create_session_bookmark", R"({"id":"sess_l1","deviceId":"dish","name":"Old","startTime":100})");
  ok("update_session_bookmark", R"({"id":"sess_l1","status":"complete","endTime":1600,"summaryJson":"{\"x\":1}"})");
  // An empty device id is allowed here; the list shows it as it is, while the list of incomplete
  // sessions turns it into null.
  ok("create_session_bookmark",
     R"({"id":"auto_l2","deviceId":"","startTime":1765756800123,"sessionType":"auto","terminalHardware":"rev4"})");
  // The largest possible start time checks that neither sorting nor the duration overflows, and
  // that the time text copes with a value outside the calendar range.
  ok("create_session_bookmark", R"({"id":"sess_l3","deviceId":"dish","startTime":9223372036854775807})");
  // Of the three samples, two belong to sess_l1 and one of these has a position, hence 2 data
  // points and 1 GPS point. The third has no session and must not be counted anywhere.
  sql("INSERT INTO vozedudoz_samples (timestamp, device_id, session_id, gps_lat, gps_lon) VALUES "
      "(200, 'dish', 'sess_l1', 1, 2), (300, 'dish', 'sess_l1', NULL, NULL), (300, 'dish', NULL, 1, 2)");

  // The latest start comes first. The duration is 1600 - 100 = 1500 for the finished session and 0
  // for the ones without an end time.
  EXPECT_EQ(text("list_sessions_cmd"),
            R"([{"id":"sess_l3","deviceId":"dish","name":"Untitled Session","startTime":9223372036854775807,)"
            R"("endTime":null,"status":"recording","type":"manual","terminalHardware":null,"summaryJson":null,)"
            R"("dataPoints":0,"gpsPoints":0,"durationMs":0},)"
            R"({"id":"auto_l2","deviceId":"","name":"Untitled Session","startTime":1765756800123,"endTime":null,)"
            R"("status":"recording","type":"auto","terminalHardware":"rev4","summaryJson":null,"dataPoints":0,)"
            R"("gpsPoints":0,"durationMs":0},)"
            R"({"id":"sess_l1","deviceId":"dish","name":"Old","startTime":100,"endTime":1600,"status":"complete",)"
            R"("type":"manual","terminalHardware":null,"summaryJson":"{\"x\":1}","dataPoints":2,"gpsPoints":1,)"
            R"("durationMs":1500}])");

  // The finished session is left out. A start time that cannot be written as a date gives an empty
  // text instead of failing the list.
  EXPECT_EQ(text("get_incomplete_sessions_cmd"),
            R"([{"created":"","id":"sess_l3","name":"Untitled Session","status":"recording",)"
            R"("terminalHardware":null,"terminalId":"dish"},)"
            R"({"created":"2025-12-15T00:00:00.123Z","id":"auto_l2","name":"Untitled Session",)"
            R"("status":"recording","terminalHardware":"rev4","terminalId":null}])");
}

TEST(UtcMillisTextTest, CalendarRange) {
  // One millisecond before zero must round down to the previous day with 999 ms, where plain
  // division would round towards zero. The next values test a leap day in a year divisible by 400
  // and the last millisecond that fits a four-digit year. The two extremes lie outside the
  // calendar range and give an empty text.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "1970-01-01T00:00:00.000Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {951782400000, "2000-02-29T00:00:00.000Z"},
      {253402300799999, "9999-12-31T23:59:59.999Z"},
      {INT64_MAX, ""},
      {INT64_MIN, ""},
  };
  for (const auto& [ms, expected] : cases) EXPECT_EQ(utc_millis_text(ms), expected) << ms;
}

}  // namespace
}  // namespace palox::database
