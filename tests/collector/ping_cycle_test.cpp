/*
 * Runs the real asynchronous ping cycle with scripted replies and checks the rows it buffers, the
 * event text it pushes and how the collector loop hands over its target list. The fixture's run()
 * raises the in-flight flag, starts one cycle on a fresh runtime and blocks until that runtime has
 * no work left, so the checks after it need no waiting. In the loop tests the harness records the
 * ping job without running it; the test runs the recorded job itself, and its rows reach the loop
 * through the buffer that the job shares.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include <nlohmann/json.hpp>

#include "collector/collector_events.h"
#include "collector/fakes.h"
#include "collector/ping_cycle.h"
#include "shell/core/fake_shell.h"

namespace palox::collector {
namespace {

using namespace std::chrono_literals;

// Pings answered by a table; an address listed as slow sleeps past the cycle's deadline.
ping::PingResult scripted_ping(const std::string& address) {
  // 600 ms lies beyond both the 200 ms deadline passed to the cycle and the 550 ms limit of the
  // timed test, so a cycle that waited for this sleep would fail there.
  if (address == "slow.example") std::this_thread::sleep_for(600ms);
  // A success whose latency is present but not a number, which differs from the empty latency of a
  // ping without a reply.
  if (address == "nan.example") return {address, std::nan(""), true, std::nullopt, std::string("?")};
  if (address == "down.example") return {address, std::nullopt, false, std::string("no reply"), std::string("")};
  return {address, 12.5, true, std::nullopt, std::string("64 bytes")};
}

class PingCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cycle finds the shell through the state, so the reference has to be in place before a
    // cycle runs, or no event would reach the fake.
    auto ref = std::make_shared<shell::ShellRef>();
    ref->set(&shell);
    state.app_handle.set(ref);
  }
  // Runs one cycle to its end on a runtime of its own.
  // The runtime lives on for a ping that ends after the cycle gave up on it.
  void run(std::vector<PingTarget> targets) {
    auto ctx = std::make_shared<asio::io_context>(1);
    AsioPingCycle cycle(ctx->get_executor(), state, clock, scripted_ping, {}, 200ms, ctx);
    // Raised here as the starter of a cycle would do. Left at its initial false, the later check
    // that the cycle lowers it could not fail.
    in_flight->store(true);
    cycle.start({std::move(targets), std::string("s1"), buffer, in_flight});
    ctx->run();
  }
  // The payloads are JSON texts inside a JSON string value, so they come out as plain strings and
  // are compared character by character.
  std::vector<std::string> ping_events() {
    std::vector<std::string> out;
    for (const auto& e : shell.events())
      if (e.event == "collector:ping") out.push_back(e.payload.get<std::string>());
    return out;
  }

  CollectorState state;
  shell::FakeShell shell{{"main"}};
  testing::FakeClock clock;
  std::shared_ptr<PingBuffer> buffer = std::make_shared<PingBuffer>();
  std::shared_ptr<std::atomic<bool>> in_flight = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(PingCycleTest, OneRowPerTargetInListOrderWithTheCyclesTime) {
  // The deadline passes in real time, so the run is measured with the steady clock and not with
  // the fake one.
  const auto started = std::chrono::steady_clock::now();
  run({{"a", "fast.example", "Here", "DNS"}, {"b", "slow.example", std::nullopt, std::nullopt},
       {"c", "down.example", std::nullopt, std::nullopt}});
  EXPECT_LT(std::chrono::steady_clock::now() - started, 550ms) << "the slow target is abandoned at its deadline";
  EXPECT_FALSE(in_flight->load());
  ASSERT_EQ(buffer->samples.size(), 3u);
  // Nothing advances the fake clock during the run, so reading it afterwards still gives the
  // cycle's time.
  const std::int64_t t = clock.now_ms();
  const char* keys[] = {"a", "b", "c"};
  // The slow target is settled last, at its deadline, yet its row stands second: rows follow the
  // target list and not the order in which pings end.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(buffer->samples[i].timestamp, t);
    EXPECT_EQ(buffer->samples[i].target_key, keys[i]);
    EXPECT_EQ(buffer->samples[i].session_id, "s1");
  }
  EXPECT_TRUE(buffer->samples[0].success);
  EXPECT_EQ(buffer->samples[0].latency_ms, 12.5);
  EXPECT_EQ(buffer->samples[0].service, "DNS");
  EXPECT_FALSE(buffer->samples[1].success);
  EXPECT_FALSE(buffer->samples[1].latency_ms);
  EXPECT_FALSE(buffer->samples[2].success);

  const std::string ts = std::to_string(t);
  // One event covers the whole cycle. Missing values are written as null instead of being left
  // out, and the keys stand in alphabetical order, so a renamed or added key changes this text.
  EXPECT_EQ(ping_events(),
            std::vector<std::string>{
                R"([{"address":"fast.example","key":"a","latencyMs":12.5,"location":"Here","service":"DNS","success":true,"timestamp":)" +
                ts +
                R"(},{"address":"slow.example","key":"b","latencyMs":null,"location":null,"service":null,"success":false,"timestamp":)" +
                ts +
                R"(},{"address":"down.example","key":"c","latencyMs":null,"location":null,"service":null,"success":false,"timestamp":)" +
                ts + "}]"});
}

TEST_F(PingCycleTest, MutedEventsStillBufferAndALatencyThatIsNoNumberShowsNull) {
  state.ui_events = false;
  run({{"n", "nan.example", std::nullopt, std::nullopt}});
  ASSERT_EQ(buffer->samples.size(), 1u);
  // The buffered row keeps the raw value; the replacement by null belongs to the event text.
  EXPECT_TRUE(std::isnan(*buffer->samples[0].latency_ms));
  EXPECT_TRUE(ping_events().empty());
  // With events muted there is no payload to look at, so the text builder is called directly. JSON
  // has no notation for NaN, hence the null.
  EXPECT_NE(ping_event_json({{"n", "nan.example", std::nullopt, std::nullopt}},
                            {{"nan.example", std::nan(""), true, std::nullopt, std::nullopt}}, 5)
                .find(R"("latencyMs":null)"),
            std::string::npos);
}

TEST_F(PingCycleTest, TheLoopsCyclesUseTheTargetsOfTheirStart) {
  // The loop with the real cycle on its own runtime: a list changed meanwhile waits for the next.
  glance::GlanceState glance;
  testing::LoopHarness h{state, glance};
  h.devices.answers.insert_or_assign(std::pair{Device::Dish, std::string("get_status")},
                                     DeviceReply(std::string(R"({"dishGetStatus":{"deviceInfo":{"id":"ut-1"}}})")));
  state.ping_targets.set({{"a", "fast.example", std::nullopt, std::nullopt}});
  h.ticks_for(60'000ms);
  ASSERT_EQ(h.pings.started, 1);
  // The copied job has its own target list but shares the buffer and the flag by pointer. Running
  // the copy therefore fills the buffer that the loop later flushes.
  auto job = h.pings.last;
  state.ping_targets.set({{"z", "fast.example", std::nullopt, std::nullopt}});
  {
    auto ctx = std::make_shared<asio::io_context>(1);
    AsioPingCycle cycle(ctx->get_executor(), state, clock, scripted_ping, {}, 200ms, ctx);
    cycle.start(job);
    ctx->run();
  }
  ASSERT_EQ(h.loop.buffers()->pings->samples.size(), 1u);
  EXPECT_EQ(h.loop.buffers()->pings->samples[0].target_key, "a");
  EXPECT_FALSE(job.in_flight->load());
  // A second simulated minute does two things: it starts the next cycle, now with the changed
  // list, and it writes the row left by the first.
  h.ticks_for(60'000ms);
  EXPECT_EQ(h.pings.last.targets[0].key, "z");
  EXPECT_EQ(h.store.pings, 1u);  // the ping flush wrote the first cycle's row
}

TEST_F(PingCycleTest, AnEmptyTargetListStopsThePings) {
  // The page hands an empty list when its last target was deleted: no cycle starts and no new
  // rows are stored after that, also on a ping-now request.
  glance::GlanceState glance;
  testing::LoopHarness h{state, glance};
  h.devices.answers.insert_or_assign(std::pair{Device::Dish, std::string("get_status")},
                                     DeviceReply(std::string(R"({"dishGetStatus":{"deviceInfo":{"id":"ut-1"}}})")));
  auto targets = parse_ping_targets(R"([{"key":"a","address":"fast.example","location":null,"service":null}])");
  ASSERT_TRUE(targets);
  state.ping_targets.set(*targets);
  h.ticks_for(60'000ms);
  ASSERT_EQ(h.pings.started, 1);
  {
    auto ctx = std::make_shared<asio::io_context>(1);
    AsioPingCycle cycle(ctx->get_executor(), state, clock, scripted_ping, {}, 200ms, ctx);
    cycle.start(h.pings.last);
    ctx->run();
  }
  // An empty array parses to a valid empty list, not to a failure. The two must stay distinct,
  // because the empty list is what stops the pings.
  auto emptied = parse_ping_targets("[]");
  ASSERT_TRUE(emptied);
  state.ping_targets.set(*emptied);
  h.ticks_for(60'000ms);
  // The second minute has flushed the first cycle's single row, so this count is the baseline for
  // what follows.
  const std::size_t stored = h.store.pings;
  EXPECT_EQ(stored, 1u);
  state.ping_now = true;
  // 61 s is longer than the one-minute interval, so both the requested cycle and the regular one
  // would have shown up by now.
  h.ticks_for(61'000ms);
  EXPECT_EQ(h.pings.started, 1) << "no cycle after the list was emptied";
  EXPECT_EQ(h.store.pings, stored) << "no new ping rows";
}

}  // namespace
}  // namespace palox::collector
