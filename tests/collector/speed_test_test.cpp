/*
 * Checks how the router's speed test answers are read, followed from running to finished, stored
 * and announced. Progress between two answers is kept in the CollectorState, so a running answer
 * has to be fed before the finished one for a test to count as followed. Rows land in a memory
 * store, events in a fake shell and log lines in a string. The last test lets the collector loop
 * do the asking and checks its rhythm.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "collector/fakes.h"
#include "collector/speed_test.h"
#include "shell/core/fake_shell.h"

namespace palox::collector {
namespace {

using namespace std::chrono_literals;

// The id is spliced in unquoted, so "7" becomes the JSON number 7, and a null pointer leaves the
// key out. An error text is placed under the download part.
std::string status(bool running, const char* id, const char* down = "[]", const char* up = "[]",
                   const char* err = nullptr) {
  std::string s = std::string(R"({"getSpeedtestStatus":{"status":{"running":)") + (running ? "true" : "false") +
                  (id ? std::string(R"(,"id":)") + id : std::string()) + R"(,"down":{"throughputsMbps":)" + down +
                  (err ? std::string(R"(,"err":")") + err + "\"" : std::string()) + R"(},"up":{"throughputsMbps":)" +
                  up + "}}}}";
  return s;
}

class SpeedTestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.device_id.set("ut-1");
    state.session_id.set("s1");
    auto ref = std::make_shared<shell::ShellRef>();
    ref->set(&shell);
    state.app_handle.set(ref);
  }
  // The clock moves on after the answer is handled, so a test that reads the clock just before
  // feed() knows the exact time this answer is given.
  void feed(const std::string& text) {
    follow_speed_test(read_speed_test_status(nlohmann::json::parse(text)), state, store, clock.now_ms(),
                      [this](std::string_view l) {
                        log += l;
                        log += '\n';
                      });
    clock.advance(5000ms);
  }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& e : shell.events())
      if (e.event == "collector:speed-test") out.push_back(e.payload.get<std::string>());
    return out;
  }

  CollectorState state;
  testing::MemoryStore store;
  testing::FakeClock clock;
  shell::FakeShell shell{{"main"}};
  std::string log;
};

TEST(SpeedTestStatusReader, KeysAndIds) {
  // Ids may be whole numbers or texts with a sign. Trailing letters and fractions give no id
  // rather than a shortened one, and an answer without the status wrapper is read at its top
  // level.
  const std::pair<std::string, std::optional<std::int64_t>> ids[] = {
      {R"({"status":{"id":7}})", 7},     {R"({"status":{"id":"-12"}})", -12}, {R"({"status":{"id":"+3"}})", 3},
      {R"({"status":{"id":"7a"}})", {}}, {R"({"status":{"id":1.5}})", {}},    {R"({"id":9})", 9}};
  for (const auto& [text, want] : ids) EXPECT_EQ(read_speed_test_status(nlohmann::json::parse(text)).id, want) << text;
  // Covers the snake case spelling of the keys; the text among the samples is skipped and its
  // neighbours are kept.
  auto s = read_speed_test_status(nlohmann::json::parse(
      R"({"get_speedtest_status":{"status":{"running":true,"down":{"throughputs_mbps":[1,"x",2],"err":"E"}}}})"));
  EXPECT_TRUE(s.running);
  EXPECT_EQ(s.down, (std::vector<double>{1, 2}));
  EXPECT_TRUE(s.failed());
  // This error text means that there was no error, so its mere presence must not mark the test as
  // failed.
  EXPECT_FALSE(read_speed_test_status(nlohmann::json::parse(R"({"status":{"down":{"err":"SPEEDTEST_ERROR_NONE"}}})"))
                   .failed());
}

TEST_F(SpeedTestTest, AFollowedTestIsStoredOnceAndPushed) {
  const std::int64_t started = clock.now_ms();
  feed(status(true, "7"));
  feed(status(true, "7"));
  // Two running answers came before, 5 s each, so the finished one is handled 10,000 ms after the
  // first sighting. That is the expected duration.
  const std::int64_t finished = clock.now_ms();
  feed(status(false, "7", "[100,120]", "[10]", "SPEEDTEST_ERROR_NONE"));
  feed(status(false, "7", "[100,120]", "[10]"));  // seen again later: nothing
  EXPECT_NE(log.find("[Collector] Speed test started (id=Some(7))\n"), std::string::npos) << log;
  // The line shows average and peak: (100 + 120) / 2 = 110 and 120 for the download, and 10 for
  // both upload figures.
  EXPECT_NE(log.find("[Collector] Speed test captured: \u2193110.0/120.0 \u219110.0/10.0 Mbps\n"), std::string::npos)
      << log;
  ASSERT_EQ(store.speed_tests.size(), 1u);
  const auto& row = store.speed_tests[0].second;
  EXPECT_EQ(row.session_id, "s1");
  EXPECT_EQ(row.router_test_id, 7);
  EXPECT_DOUBLE_EQ(*row.download_avg, 110);
  EXPECT_DOUBLE_EQ(*row.download_peak, 120);
  EXPECT_EQ(row.down_samples, 2);
  EXPECT_EQ(row.duration_ms, finished - started);
  // The event carries the peak of 120 as its download figure, not the average of 110. The text is
  // compared whole, so the key order counts too.
  EXPECT_EQ(events(), std::vector<std::string>{R"({"sessionId":"s1","startTimestamp":)" + std::to_string(started) +
                                               R"(,"timestamp":)" + std::to_string(finished) +
                                               R"(,"download":120.0,"upload":10.0,"source":"manual"})"});
}

TEST_F(SpeedTestTest, FailedAndEmptyTestsAreNotKept) {
  struct Case {
    const char* name;
    bool seen_running;
    std::string finished;
    std::size_t rows;
  };
  // An unseen test with good download samples is kept even without upload samples. The cases
  // differ in whether a running answer was fed first, which decides between the followed and the
  // unseen path.
  const Case cases[] = {
      {"followed, failed", true, status(false, "8", "[50]", "[5]", "SPEEDTEST_ERROR_TIMEOUT"), 0},
      {"followed, no download samples", true, status(false, "8", "[]", "[5]"), 0},
      {"unseen, failed", false, status(false, "8", "[50]", "[5]", "SPEEDTEST_ERROR_TIMEOUT"), 0},
      {"unseen, good", false, status(false, "8", "[50]", "[]"), 1},
  };
  for (const auto& c : cases) {
    // A fresh state per case keeps the remembered id of one case from hiding the test of the next,
    // since all of them use id 8.
    CollectorState fresh;
    fresh.device_id.set("ut-1");
    testing::MemoryStore rows;
    std::string lines;
    auto sink = [&lines](std::string_view l) { lines += std::string(l) + "\n"; };
    if (c.seen_running)
      follow_speed_test(read_speed_test_status(nlohmann::json::parse(status(true, "8"))), fresh, rows, 0, sink);
    follow_speed_test(read_speed_test_status(nlohmann::json::parse(c.finished)), fresh, rows, 1000, sink);
    EXPECT_EQ(rows.speed_tests.size(), c.rows) << c.name;
    // This holds for the stored row as well: a finished test that was not followed is kept without
    // the captured line.
    EXPECT_EQ(lines.find("captured"), std::string::npos) << c.name;
    EXPECT_EQ(lines.find("NaN"), std::string::npos) << c.name;
    // The id is remembered even when the result is dropped.
    EXPECT_EQ(fresh.speed_test_tracker.get().last_seen_id, 8) << c.name;
    if (c.rows == 1) {
      EXPECT_FALSE(rows.speed_tests[0].second.session_id) << c.name;
      // The start of this test was not observed, so there is no duration to compute.
      EXPECT_FALSE(rows.speed_tests[0].second.duration_ms) << c.name;
    }
  }
}

TEST_F(SpeedTestTest, ADuplicateIsLoggedWithoutAnEvent) {
  database::SpeedTestResult old;
  old.router_test_id = 9;
  // The same test id is already stored for this device, so the store turns the new row down
  // although the state has not seen the id.
  store.speed_tests.push_back({"ut-1", old});
  feed(status(true, "9"));
  feed(status(false, "9", "[30]", "[3]"));
  EXPECT_NE(log.find("[Collector] Speed test skipped (duplicate id=Some(9))\n"), std::string::npos) << log;
  EXPECT_TRUE(events().empty());
}

TEST(SpeedTestInTheLoop, ChecksEveryFiveSecondsExceptInBackOff) {
  CollectorState state;
  glance::GlanceState glance;
  testing::LoopHarness h{state, glance};
  h.devices.answers[{Device::Dish, "get_status"}] = std::string(R"({"dishGetStatus":{"deviceInfo":{"id":"ut-1"}}})");
  // An empty object is enough of a status answer for the loop to go on and ask the router about
  // speed tests.
  h.devices.answers[{Device::Router, "get_status"}] = std::string("{}");
  h.devices.answers[{Device::Router, "get_speedtest_status"}] = status(false, "3", "[180.5,192.75]", "[18.5]");
  h.ticks_for(10'000ms);
  // One check every 5 s makes two in 10 s. Both see the same finished id 3, which must give a
  // single row.
  EXPECT_EQ(h.devices.count("router get_speedtest_status"), 2);
  ASSERT_EQ(h.store.speed_tests.size(), 1u);  // the unseen finished test, once
  state.router_absent = true;
  h.ticks_for(20'000ms);
  // At the normal rhythm 20 s would have added four more checks; with the router marked absent the
  // count stays at two.
  EXPECT_EQ(h.devices.count("router get_speedtest_status"), 2);
}

}  // namespace
}  // namespace palox::collector
