/*
 * Feeds canned dish and router answers through the collector loop and checks the figures it
 * publishes, then drives PollFigures directly for ping tallies and for reading during writes. The
 * fixture installs the answers, ticks_for() moves simulated time on, and the results are read
 * through state.figures.snapshot(). A snapshot is a shared constant object that does not follow
 * later polls, so the tests fetch a new one after more ticks.
 */
#include <gtest/gtest.h>

#include <thread>

#include "collector/fakes.h"
#include "collector/poll_figures.h"

namespace palox::collector {
namespace {

using namespace std::chrono_literals;
using testing::LoopHarness;

// As a terminal sends it: 64-bit counters as texts, false flags left out.
const char* kFiguresStatus = R"({"dishGetStatus":{"deviceInfo":{"id":"ut-1","hardwareVersion":"rev4","softwareVersion":"A",
  "countryCode":"DE"},"deviceState":{"uptimeS":"86400"},"downlinkThroughputBps":50000000,"uplinkThroughputBps":5000000,
  "popPingLatencyMs":30,"popPingDropRate":0.01,"obstructionStats":{"fractionObstructed":0.0125},
  "alerts":{"thermal_throttle":true,"isHeating":true},"gpsStats":{"gpsValid":true,"gpsSats":14},
  "isSnrAboveNoiseFloor":true}})";
const char* kFiguresRouter = R"({"wifiGetStatus":{"deviceInfo":{"id":"Router-1","softwareVersion":"R"},
  "deviceState":{"uptimeS":"600"},"pingLatencyMs":31.5,"pingDropRate":0.002,"dishPingLatencyMs":1.25,
  "ipv4WanAddress":"100.64.1.2","clients":[{"name":"a"},{"name":"b"}]}})";

// The outages text is spliced in unquoted and must be a JSON array. The power test expects the
// last of the three samples, 42.
std::string history_with_outages(const std::string& outages) {
  return R"({"dishGetHistory":{"current":"3","powerIn":[40,41,42],"outages":)" + outages + "}}";
}

class PollFiguresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.devices.answers[{Device::Dish, "get_status"}] = std::string(kFiguresStatus);
    h.devices.answers[{Device::Router, "get_status"}] = std::string(kFiguresRouter);
  }
  // Fetches the current snapshot at each call; a result kept in a variable shows the moment it was
  // taken.
  std::shared_ptr<const PollSnapshot> now() const { return state.figures.snapshot(); }

  CollectorState state;
  glance::GlanceState glance;
  // The harness is built from the two members above it. Members are initialised in declaration
  // order, so it has to come after them.
  LoopHarness h{state, glance};
};

TEST_F(PollFiguresTest, AnsweredPollsGiveTheFiguresInBaseUnits) {
  // One second brings exactly one poll of each device, which the poll counts at the end confirm.
  h.ticks_for(1000ms);
  const auto s = now();
  ASSERT_TRUE(s->dish_answered);
  ASSERT_TRUE(s->dish);
  const DishFigures& d = *s->dish;
  // The answer contains no state text; the reader derives ONLINE from the rest of it.
  EXPECT_EQ(d.state, "ONLINE");
  EXPECT_EQ(d.uptime_seconds, 86400.0);
  EXPECT_EQ(d.downlink_bps, 50e6);
  // The terminal reports milliseconds and the figures are in seconds: 30 / 1000 = 0.030.
  EXPECT_DOUBLE_EQ(*d.pop_latency_seconds, 0.030);
  EXPECT_DOUBLE_EQ(*d.pop_drop_ratio, 0.01);
  EXPECT_DOUBLE_EQ(*d.obstruction_ratio, 0.0125);
  EXPECT_EQ(d.gps_satellites, 14);
  EXPECT_EQ(d.snr_above_noise_floor, true);
  EXPECT_FALSE(d.snr_persistently_low);
  EXPECT_EQ(d.id, "ut-1");
  EXPECT_EQ(d.country_code, "DE");
  EXPECT_EQ(s->terminal_id, "ut-1");
  // Every known alert, on or off, in name order; both spellings read.
  ASSERT_EQ(d.alerts.size(), 20u);
  EXPECT_TRUE(std::ranges::is_sorted(d.alerts));
  // Gives no value for a name that is not listed. The check on motors_stuck thus proves that the
  // alert is present and off, since an empty optional does not equal false.
  auto alert = [&](const std::string& name) {
    auto it = std::ranges::find(d.alerts, name, &std::pair<std::string, bool>::first);
    return it == d.alerts.end() ? std::optional<bool>() : std::optional(it->second);
  };
  EXPECT_EQ(alert("thermal_throttle"), true);
  EXPECT_EQ(alert("is_heating"), true);
  EXPECT_EQ(alert("motors_stuck"), false);

  ASSERT_TRUE(s->router);
  EXPECT_EQ(s->router->clients, 2);
  EXPECT_DOUBLE_EQ(*s->router->internet_latency_seconds, 0.0315);
  EXPECT_EQ(s->router->wan_ipv4, true);
  EXPECT_EQ(s->router->uptime_seconds, 600.0);
  EXPECT_EQ(s->dish_polls.polls, 1u);
  EXPECT_EQ(s->router_polls.polls, 1u);
}

TEST_F(PollFiguresTest, AGoneTerminalLeavesNoStaleFigures) {
  h.ticks_for(1000ms);
  ASSERT_TRUE(now()->dish);
  h.devices.answers.erase({Device::Dish, "get_status"});
  h.ticks_for(1000ms);
  const auto gone = now();
  EXPECT_FALSE(gone->dish_answered);
  EXPECT_FALSE(gone->dish);
  EXPECT_FALSE(gone->router);  // not asked without the dish: unknown, not its old numbers
  // A poll without an answer still counts as a poll: two polls, one of them unanswered.
  EXPECT_EQ(gone->dish_polls.polls, 2u);
  EXPECT_EQ(gone->dish_polls.no_answer, 1u);

  // Text that does not parse is tallied as a bad answer, apart from silence, but it clears the
  // dish figures in the same way.
  h.devices.answers[{Device::Dish, "get_status"}] = std::string("not json");
  h.ticks_for(1000ms);
  EXPECT_EQ(now()->dish_polls.bad_answer, 1u);
  EXPECT_FALSE(now()->dish);
  h.devices.answers[{Device::Dish, "get_status"}] = std::string(kFiguresStatus);
  h.ticks_for(1000ms);
  EXPECT_TRUE(now()->dish);
}

TEST_F(PollFiguresTest, RouterFailuresAreCountedByKind) {
  h.devices.answers.erase({Device::Router, "get_status"});
  h.ticks_for(1000ms);
  // A silent router does not touch the dish figures of the same poll.
  EXPECT_TRUE(now()->dish);
  EXPECT_FALSE(now()->router_answered);
  EXPECT_EQ(now()->router_polls.no_answer, 1u);
  EXPECT_EQ(now()->router_polls.bad_answer, 0u);
}

TEST_F(PollFiguresTest, PowerAndOutagesComeFromTheHistory) {
  h.devices.answers[{Device::Dish, "get_history"}] =
      history_with_outages(R"([{"cause":"NO_PINGS","startTimestampNs":"100","durationNs":"2500000000"}])");
  h.ticks_for(1000ms);
  EXPECT_EQ(now()->dish->power_watts, 42.0);
  EXPECT_TRUE(now()->outage_seconds.empty());  // before the program watched
  // The first outage is repeated from the earlier history and two new ones follow. NO_PINGS must
  // end at 0.5 s: counting the old 2.5 s would give 3.0, and counting the new one at both answers
  // would give 1.0.
  h.devices.answers[{Device::Dish, "get_history"}] = history_with_outages(
      R"([{"cause":"NO_PINGS","startTimestampNs":"100","durationNs":"2500000000"},
          {"cause":"OBSTRUCTED","startTimestampNs":"200","durationNs":"1500000000"},
          {"cause":"NO_PINGS","startTimestampNs":"300","durationNs":"500000000"}])");
  h.ticks_for(2000ms);  // two answers with the same outages: each counted once
  const auto s = now();
  EXPECT_DOUBLE_EQ(s->outage_seconds.at("OBSTRUCTED"), 1.5);
  EXPECT_DOUBLE_EQ(s->outage_seconds.at("NO_PINGS"), 0.5);
  EXPECT_EQ(s->dish->power_watts, 42.0);  // kept between history answers
}

TEST(PollFigures, PingCyclesCountSentAndLostPerTarget) {
  PollFigures f;
  auto ping = [](std::string key, bool ok, std::optional<double> ms) {
    PingSample p;
    p.target_key = std::move(key);
    p.address = "1.1.1.1";
    p.success = ok;
    p.latency_ms = ms;
    return p;
  };
  // The keys arrive as b, a, while the snapshot lists them sorted, so index 0 is a.
  f.pings_done({ping("b", true, 20.0), ping("a", false, std::nullopt)});
  f.pings_done({ping("b", false, std::nullopt), ping("a", true, 12.5)});
  const auto s = f.snapshot();
  ASSERT_EQ(s->pings.size(), 2u);
  EXPECT_EQ(s->pings[0].key, "a");
  EXPECT_EQ(s->pings[0].sent, 2u);
  // Target a lost its first ping and answered the second: two sent, one lost, and the latency of
  // the latest ping, 12.5 ms = 0.0125 s.
  EXPECT_EQ(s->pings[0].lost, 1u);
  EXPECT_DOUBLE_EQ(*s->pings[0].latency_seconds, 0.0125);
  EXPECT_FALSE(s->pings[1].latency_seconds);  // the last ping was lost
  f.pings_done({ping("a", true, 10.0)});
  EXPECT_EQ(f.snapshot()->pings.size(), 1u);  // a target no longer pinged goes
}

// A reader holds its snapshot whole while the collector writes on.
TEST(PollFigures, ASnapshotStaysWholeWhileWritersGoOn) {
  PollFigures f;
  std::atomic<bool> stop{false};
  // The writer stores the same number twice, as the client count and as the id text. A reader that
  // saw half of one update and half of another would find them different.
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      RouterFigures r;
      r.clients = i;
      r.id = std::to_string(i);
      f.router_answered(r, 0.001);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    const auto s = f.snapshot();
    // The first reads may come before the writer has published anything.
    if (s->router) {
      EXPECT_EQ(std::to_string(*s->router->clients), s->router->id);
    }
  }
  // The writer runs until this flag is set, so it must be set before the join. The loop above uses
  // EXPECT, which does not leave the test early; destroying a thread that was not joined would end
  // the program.
  stop = true;
  writer.join();
}

}  // namespace
}  // namespace palox::collector
