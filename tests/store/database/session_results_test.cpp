// Session speed tests, summary and diagnostic results through the command bodies on the
// process-wide handle (its own test program, so it owns that handle).
#include <gtest/gtest.h>

#include "shell/commands/dispatcher.h"
#include "store/database/database_commands.h"
#include "database_test_support.h"

namespace palox::database {
namespace {

using commands::CommandResult;
using commands::Json;

// The store and registry are built once and shared by all tests of the class. Rows stay in place
// between tests, so each test uses session ids of its own and compares counts with an earlier
// count instead of zero.
class SessionResultsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new testing::TempDir();
    services_ = new commands::Services();
    // The data folder is not created here; the first open of the store has to do that.
    services_->paths.app_data = home_->path() / "data";
    registry_ = new commands::CommandRegistry();
    register_database_commands(*registry_, *services_);
  }
  // Deletes in the reverse order of creation, because the registry was filled from the services
  // and these point into the temporary folder.
  static void TearDownTestSuite() {
    delete registry_;
    delete services_;
    delete home_;
  }
  // Runs a command by name with its arguments as JSON text. Failures come back as the result's
  // error, so a test can check refusals as well as answers.
  static CommandResult call(std::string_view name, const std::string& args) {
    const commands::CommandSpec* spec = commands::find_command(name);
    EXPECT_NE(spec, nullptr) << name;
    return commands::run_body(*registry_, *spec, Json::parse(args), {});
  }
  // For commands that answer with JSON text inside a string. An error or an answer of another type
  // gives a marker text that no expectation matches.
  static std::string text(std::string_view name, const std::string& args) {
    auto answer = call(name, args);
    EXPECT_TRUE(answer) << name << " " << args << ": " << (answer ? "" : answer.error());
    return answer && answer->is_string() ? answer->get<std::string>() : "<no text>";
  }
  // The first dereference unwraps the result of the open, the second the shared pointer. It is the
  // same process-wide store, so rows written here are visible to the commands.
  static Database& db() { return **get_database(services_->paths.app_data); }
  static void sql(const std::string& statements) {
    auto done = testing::exec(db(), statements);
    ASSERT_TRUE(done) << done.error() << "\n" << statements;
  }
  static std::string value(const std::string& query) { return testing::single_value(db(), query); }
  // Telemetry rows of one session: (timestamp, download, latency, power); "NULL" leaves a value out.
  static void samples(const std::string& session, const std::vector<std::string>& rows) {
    for (const auto& row : rows) {
      // Each row is pasted in as SQL text, so its values must follow the column order: "5000,
      // 100.5, 0, NULL" sets the download to 100.5 and leaves power empty.
      sql("INSERT INTO vozedudoz_samples (device_id, session_id, timestamp, download, latency, power) VALUES ('d', '" +
          session + "', " + row + ")");
    }
  }

  static testing::TempDir* home_;
  static commands::Services* services_;
  static commands::CommandRegistry* registry_;
};
testing::TempDir* SessionResultsTest::home_ = nullptr;
commands::Services* SessionResultsTest::services_ = nullptr;
commands::CommandRegistry* SessionResultsTest::registry_ = nullptr;

TEST_F(SessionResultsTest, SummaryFollowsTheAggregateRules) {
  struct Case {
    std::string session;
    std::vector<std::string> rows;  // timestamp, download, latency, power
    std::string want;
  };
  // In the mixed case the download mean is (10 + 30) / 2 = 20 and the latency mean (0 + 40) / 2 =
  // 20, while the best latency skips the zero and gives 40. The duration is 4000 - 1000 = 3000. If
  // zero is the only latency, the best is reported as 0.0, and a session without rows gives the
  // text null.
  const std::vector<Case> cases = {
      {"sum_none", {}, "null"},
      {"sum_one_zero_latency", {"5000, 100.5, 0, NULL"},
       R"({"dataPoints":1,"duration":0,"avgDownload":100.5,"peakDownload":100.5,"avgUpload":0.0,"peakUpload":0.0,)"
       R"("avgLatency":0.0,"bestLatency":0.0,"avgDropRate":0.0,"peakDropRate":0.0,"avgPower":0.0,"peakPower":0.0})"},
      // Zero latency counts in the mean but not as the best; absent values are skipped.
      {"sum_mixed", {"1000, 10, 0, 50", "3000, NULL, 40, NULL", "4000, 30, NULL, 70"},
       R"({"dataPoints":3,"duration":3000,"avgDownload":20.0,"peakDownload":30.0,"avgUpload":0.0,"peakUpload":0.0,)"
       R"("avgLatency":20.0,"bestLatency":40.0,"avgDropRate":0.0,"peakDropRate":0.0,"avgPower":60.0,"peakPower":70.0})"},
  };
  for (const auto& c : cases) {
    samples(c.session, c.rows);
    EXPECT_EQ(text("get_session_summary", R"({"sessionId":")" + c.session + R"("})"), c.want) << c.session;
  }
  // The summary binds the id without checking it: an unusual id is simply a session without rows.
  EXPECT_EQ(text("get_session_summary", R"({"sessionId":"../x"})"), "null");
}

TEST_F(SessionResultsTest, SpeedTestsOldestFirstWithNulls) {
  // The newer row is inserted first, so the expected order can only come from sorting by
  // timestamp. The row of the other session lies between the two in time and must not appear.
  sql("INSERT INTO speed_test_results (device_id, session_id, timestamp, router_test_id, download_avg, source) VALUES "
      "('d', 'st_a', 2000, 7, 150.5, 'router'), ('d', 'st_a', 1000, NULL, NULL, 'manual'), "
      "('d', 'st_other', 1500, 8, 1, 'router')");
  EXPECT_EQ(text("get_session_speed_tests", R"({"sessionId":"st_a"})"),
            R"([{"timestamp":1000,"routerTestId":null,"downloadAvg":null,"downloadPeak":null,"uploadAvg":null,)"
            R"("uploadPeak":null,"latency":null,"downSamples":null,"upSamples":null,"durationMs":null,"source":"manual"},)"
            R"({"timestamp":2000,"routerTestId":7,"downloadAvg":150.5,"downloadPeak":null,"uploadAvg":null,)"
            R"("uploadPeak":null,"latency":null,"downSamples":null,"upSamples":null,"durationMs":null,"source":"router"}])");
  EXPECT_EQ(text("get_session_speed_tests", R"({"sessionId":"st_unknown"})"), "[]");
}

TEST_F(SessionResultsTest, DiagnosticsStoredAndListedPerSession) {
  // The parameters are deliberately not valid JSON: they are stored and returned as plain text.
  auto first = call("insert_diagnostic_result_cmd",
                    R"({"deviceId":"d","sessionId":"dg_a","timestamp":20,"tool":"ping","target":"1.1.1.1",)"
                    R"("paramsJson":"not json {","resultJson":"{\"ok\":true}"})");
  ASSERT_TRUE(first) << first.error();
  // Inserted later but with an earlier timestamp, so it gets the higher id and is still listed
  // first.
  auto second = call("insert_diagnostic_result_cmd",
                     R"({"deviceId":"d","sessionId":"dg_a","timestamp":10,"tool":"dns","resultJson":"[]"})");
  ASSERT_TRUE(second) << second.error();
  EXPECT_GT(second->get<std::int64_t>(), first->get<std::int64_t>());
  // Without a session id the row is stored with NULL and belongs to no session's list.
  auto loose = call("insert_diagnostic_result_cmd", R"({"deviceId":"d","timestamp":5,"tool":"trace","resultJson":"{}"})");
  ASSERT_TRUE(loose) << loose.error();
  EXPECT_EQ(value("SELECT IFNULL(session_id, 'NULL') FROM diagnostic_results WHERE id = " +
                  std::to_string(loose->get<std::int64_t>())),
            "NULL");
  EXPECT_EQ(text("get_session_diagnostics", R"({"sessionId":"dg_a"})"),
            R"([{"timestamp":10,"tool":"dns","target":null,"paramsJson":null,"resultJson":"[]"},)"
            R"({"timestamp":20,"tool":"ping","target":"1.1.1.1","paramsJson":"not json {","resultJson":"{\"ok\":true}"}])");
}

TEST_F(SessionResultsTest, UnsafeIdsAreRefusedWhereChecked) {
  // A path separator, an empty id and a backslash (the JSON escape in the last case stands for
  // one) are refused with the same message.
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"get_session_speed_tests", R"({"sessionId":"a/../b"})"},
      {"get_session_diagnostics", R"({"sessionId":""})"},
      {"insert_diagnostic_result_cmd", R"({"deviceId":"d","sessionId":"x\\y","timestamp":1,"tool":"t","resultJson":"{}"})"},
  };
  // Taken before the calls, because other tests may have left rows in the shared store; an equal
  // count afterwards shows that the refused insert wrote nothing.
  const std::string before = value("SELECT COUNT(*) FROM diagnostic_results");
  for (const auto& [name, args] : calls) {
    auto answer = call(name, args);
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error(), "Invalid session ID") << name;
  }
  EXPECT_EQ(value("SELECT COUNT(*) FROM diagnostic_results"), before);
}

}  // namespace
}  // namespace palox::database
