// The loop's steps one at a time under the hand-moved clock, and the schedule that runs them.
#include <gtest/gtest.h>

#include "collector/fakes.h"

namespace palox::collector {
namespace {

using namespace std::chrono_literals;
using testing::StepHarness;

// Due from its instant on; records its runs in a shared list.
class RecordingStep final : public LoopStep {
 public:
  RecordingStep(std::string name, std::vector<std::string>& runs, bool waits = false)
      : name_(std::move(name)), runs_(runs), waits_(waits) {}
  std::optional<Instant> next_due() const override { return at; }
  bool due(const Tick& tick) override { return at && tick.now >= *at; }
  bool waits() const override { return waits_; }
  void run(const Tick& tick) override {
    runs_.push_back(name_);
    at.reset();
    if (after) after(tick);
  }
  asio::awaitable<void> run_async(Tick tick) override {
    run(tick);
    co_return;
  }

  std::optional<Instant> at;
  std::function<void(const Tick&)> after;

 private:
  std::string name_;
  std::vector<std::string>& runs_;
  bool waits_;
};

TEST(StepSchedule, WaitsForTheEarliestStepAndAtMostTheLongestWait) {
  const Instant t0{std::chrono::hours(5)};
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> a, b;
    std::chrono::milliseconds deadline;
  };
  const Case cases[] = {
      {"earliest of two", 3000ms, 700ms, 700ms},
      {"one without a timer", std::nullopt, 400ms, 400ms},
      {"none within the longest wait", 3000ms, std::nullopt, 1000ms},
      {"overdue", -200ms, 400ms, -200ms},
  };
  for (const Case& c : cases) {
    std::vector<std::string> runs;
    RecordingStep a("a", runs), b("b", runs);
    if (c.a) a.at = t0 + *c.a;
    if (c.b) b.at = t0 + *c.b;
    StepSchedule schedule({&a, &b});
    EXPECT_EQ(schedule.next_deadline(t0, 1000ms) - t0, c.deadline) << c.name;
  }
}

TEST(StepSchedule, RunsTheDueStepsInListOrderAndEachSeesWhatAnEarlierOneLeft) {
  const Instant t0{std::chrono::hours(5)};
  std::vector<std::string> runs;
  RecordingStep first("first", runs), second("second", runs), third("third", runs, true), idle("idle", runs);
  StepSchedule schedule({&first, &second, &idle, &third});
  third.at = t0 - 1s;
  first.at = t0;
  idle.at = t0 + 1ms;
  first.after = [&](const Tick& tick) { second.at = tick.now; };  // made due by the one before it
  asio::io_context ctx(1);
  asio::co_spawn(ctx, schedule.run_due(Tick{t0}), asio::detached);
  ctx.run();
  EXPECT_EQ(runs, (std::vector<std::string>{"first", "second", "third"}));
}

// The router is asked after each dish answer; two failures start a back-off that probes every
// 30 s, and one answer ends it. A terminal change forgives the new router's first failures.
TEST(RouterStepAlone, BacksOffAfterTwoFailuresAndProbesEvery30s) {
  StepHarness h;
  RouterStep router(h.context, h.clock.now());
  // One second of polls: the dish answers at each, the router as scripted.
  auto polls = [&](int seconds) {
    for (int i = 0; i < seconds; ++i) {
      h.clock.advance(1000ms);
      h.context.dish.answered = true;
      h.run(router);
      h.context.dish.new_tick();
    }
  };
  h.clock.advance(1000ms);
  EXPECT_FALSE(h.run(router)) << "no dish answer in this tick";
  polls(2);
  EXPECT_TRUE(router.backing_off());
  EXPECT_NE(h.log.find("[Collector] Router unreachable 2x \u2014 entering back-off (probe every 30s)\n"),
            std::string::npos);
  polls(29);
  EXPECT_EQ(h.devices.count("router get_status"), 2);
  polls(1);
  EXPECT_EQ(h.devices.count("router get_status"), 3);
  h.devices.answers[{Device::Router, "get_status"}] = std::string(R"({"wifiGetStatus":{"pingLatencyMs":12}})");
  polls(30);
  EXPECT_EQ(h.devices.count("router get_status"), 4);
  EXPECT_FALSE(router.backing_off());
  EXPECT_NE(h.log.find("[Collector] Router reachable \u2014 resuming per-tick router polling\n"), std::string::npos);
  polls(5);
  EXPECT_EQ(h.devices.count("router get_status"), 9);
  EXPECT_EQ(h.context.buffers->router_metrics.size(), 6u);
  EXPECT_EQ(h.context.buffers->router_snapshots.size(), 1u);  // one a minute

  h.devices.answers.clear();
  h.context.dish.terminal_changed = true;  // seen with the next answer
  polls(90);
  EXPECT_FALSE(router.backing_off()) << "the grace after a terminal change";
  polls(2);
  EXPECT_TRUE(router.backing_off());
}

TEST(RouterStepAlone, AnAbsentRouterIsOnlyProbed) {
  StepHarness h;
  h.state.router_absent = true;
  RouterStep router(h.context, h.clock.now());
  EXPECT_TRUE(router.backing_off());
  for (int i = 0; i < 61; ++i) {
    h.clock.advance(1000ms);
    h.context.dish.answered = true;
    h.run(router);
    h.context.dish.new_tick();
  }
  EXPECT_EQ(h.devices.count("router get_status"), 3);  // at 1, 31 and 61 s
}

// Telemetry every 10 s, pings every minute, both on request; each write under the terminal's id.
TEST(FlushStepAlone, WritesOnItsOwnCadenceAndOnRequest) {
  StepHarness h;
  h.state.device_id.set("ut-1");
  FlushStep flushes(h.context, h.clock.now());
  auto buffer = [&](int n) {
    for (int i = 0; i < n; ++i) {
      h.context.buffers->samples.push(VozedudozSample{.timestamp = h.clock.now_ms()});
      std::lock_guard lock(h.context.buffers->pings->mutex);
      h.context.buffers->pings->samples.push_back({h.clock.now_ms(), "127.0.0.1", "lo", true, {}, {}, {}, 1.0});
    }
  };
  EXPECT_EQ(flushes.next_due(), h.clock.now() + 10s);
  buffer(3);
  h.clock.advance(9999ms);
  EXPECT_FALSE(h.run(flushes));
  h.clock.advance(1ms);
  EXPECT_TRUE(h.run(flushes));
  EXPECT_EQ(h.store.samples.size(), 3u);
  EXPECT_EQ(h.store.samples[0].first, "ut-1");
  EXPECT_EQ(h.store.pings, 0u);
  EXPECT_EQ(flushes.next_due(), h.clock.now() + 10s);
  EXPECT_NE(h.log.find("[Collector] Recording to ut-1 \u2014 3 sample(s) written\n"), std::string::npos);

  buffer(2);
  h.clock.advance(1000ms);
  EXPECT_TRUE(h.run(flushes, true));  // on request, before either is due
  EXPECT_EQ(h.store.samples.size(), 5u);
  EXPECT_EQ(h.store.pings, 5u);
  EXPECT_EQ(flushes.next_due(), h.clock.now() + 10s);
  EXPECT_EQ(h.context.progress->rows_written.load(), 5u);
}

// A failed obstruction snapshot waits for its retry; with the dish gone meanwhile the retry
// cannot run, and its passed time must not keep the loop from waiting.
TEST(LoopDeadline, ARetryTheDishCannotTakeIsNoDeadline) {
  CollectorState state;
  glance::GlanceState glance;
  testing::LoopHarness h{state, glance};
  h.devices.answers[{Device::Dish, "get_status"}] = std::string(R"({"dishGetStatus":{"deviceInfo":{"id":"ut-1"}}})");
  h.devices.answers[{Device::Dish, "dish_get_obstruction_map"}] = std::string(R"({"dishGetObstructionMap":{}})");
  h.store.newest_obstruction = h.clock.now_ms() - (86'400'000 - 2000);  // the next one due in 2 s
  h.ticks_for(3000ms);
  ASSERT_EQ(h.devices.count("dish dish_get_obstruction_map"), 1);
  h.devices.answers.erase({Device::Dish, "get_status"});
  h.ticks_for(5000ms);
  ASSERT_TRUE(h.loop.dish_offline());
  h.ticks_for(60'000ms);  // past the retry
  EXPECT_GT(h.loop.next_deadline(), h.clock.now());
  EXPECT_EQ(h.devices.count("dish dish_get_obstruction_map"), 1);
}

}  // namespace
}  // namespace palox::collector
