/*
 * Steps the collector loop by hand on a fake clock, so that hours of polling run without waiting
 * and each count can be worked out from the simulated time. A test sets the scripted device
 * answers and the shared CollectorState, advances the harness in ticks of 100 ms, then reads the
 * fake store, the log and the shell's events. Polls fill buffers, and flushes, a terminal change
 * or finish() empty them into the store. One test puts a real worker thread between loop and
 * store, to show that a blocked store does not hold up the polls.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <set>
#include <thread>


#include "shell/commands/command_context.h"
#include "collector/status_reader.h"
#include "collector/fakes.h"
#include "shell/core/fake_shell.h"

namespace palox::collector {
namespace {

using namespace std::chrono_literals;
using testing::LoopHarness;

const char* kStatus = R"({"dishGetStatus":{"deviceInfo":{"id":"ut-1","softwareVersion":"A"},
  "downlinkThroughputBps":50000000,"uplinkThroughputBps":5000000,"popPingLatencyMs":30,"popPingDropRate":0.01}})";

// Replaces the whole deviceInfo object and leaves the throughput and ping figures as they are, so
// only identity and firmware differ between answers.
std::string status_with(const std::string& id, const std::string& version) {
  auto doc = Json::parse(kStatus);
  doc["dishGetStatus"]["deviceInfo"] = {{"id", id}, {"softwareVersion", version}};
  return doc.dump();
}

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.devices.answers[{Device::Dish, "get_status"}] = std::string(kStatus);
    h.devices.answers[{Device::Router, "get_status"}] = std::string(R"({"wifiGetStatus":{"pingLatencyMs":12}})");
  }
  // Tests that don't call this run with no shell attached. The reference points at the fixture's
  // own shell member, so it must not be used after the fixture is gone.
  void attach_shell() {
    auto ref = std::make_shared<shell::ShellRef>();
    ref->set(&shell);
    state.app_handle.set(ref);
  }
  // String payloads are returned as they are and others as JSON text, so that both kinds can be
  // compared with plain strings.
  std::vector<std::string> events_named(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& e : shell.events())
      if (e.event == name) out.push_back(e.payload.is_string() ? e.payload.get<std::string>() : e.payload.dump());
    return out;
  }

  CollectorState state;
  glance::GlanceState glance;
  shell::FakeShell shell{{"main", "glance"}};
  // Declared last because it holds references to state and glance: members are built in order and
  // destroyed in reverse, so both outlive it.
  LoopHarness h{state, glance};
};

TEST_F(LoopTest, FirstPollComesAfterOneInterval) {
  // Nine ticks reach 900 ms, just short of the 1000 ms interval; the tenth completes it.
  h.tick(9);
  EXPECT_EQ(h.devices.count("dish get_status"), 0);
  h.tick();
  EXPECT_EQ(h.devices.count("dish get_status"), 1);
  h.ticks_for(1000ms);
  EXPECT_EQ(h.devices.count("dish get_status"), 2);
}

// Woken at each deadline a few milliseconds late, the loop still polls on the interval's
// grid; the polls that fall inside a 2.5 s stall are skipped, not made up in a burst.
TEST_F(LoopTest, PollsKeepTheConfiguredCadenceOverAnHour) {
  struct Case {
    std::chrono::milliseconds interval;
    bool stall;
    int polls;
  };
  // An hour holds 3600 polls at 1 s and 1800 at 2 s. The stall must cost exactly one: 3600 would
  // mean that the skipped poll was made up.
  for (const Case c : {Case{1000ms, false, 3600}, Case{1000ms, true, 3599}, Case{2000ms, false, 1800}}) {
    CollectorState run_state;
    glance::GlanceState run_glance;
    LoopHarness loop{run_state, run_glance};
    loop.devices.answers = h.devices.answers;
    run_state.poll_interval_ms = static_cast<std::uint64_t>(c.interval.count());
    const Instant start = loop.clock.now();
    for (int wake = 0; loop.clock.now() - start < 1h; ++wake) {
      // Each wake comes 0 to 6 ms late, 3 ms on average. If every poll set the next deadline from
      // its own late time, 3600 polls would drift by about 10.8 s and the count would fall some
      // ten short.
      loop.tick_at_deadline(std::chrono::milliseconds(wake % 7));
      if (c.stall && wake == 500) loop.clock.advance(2500ms);
    }
    EXPECT_EQ(loop.devices.count("dish get_status"), c.polls) << c.interval.count() << " ms, stall " << c.stall;
  }
}

TEST_F(LoopTest, ProbeModeAfterThreeFailuresAndBack) {
  // Connection events are written only under a known id, and with the dish silent from the start
  // no status could supply one.
  state.device_id.set("ut-1");
  h.devices.answers.erase({Device::Dish, "get_status"});
  h.ticks_for(2000ms);  // two failures: nothing visible
  EXPECT_TRUE(h.store.events.empty());
  EXPECT_FALSE(h.loop.dish_offline());
  h.ticks_for(1000ms);
  ASSERT_TRUE(h.loop.dish_offline());
  ASSERT_EQ(h.store.events.size(), 1u);
  EXPECT_EQ(h.store.events[0].type, "offline");
  EXPECT_EQ(h.store.events[0].cause, "probe_timeout");
  EXPECT_NE(h.log.find("[Collector] Dish offline \u2014 entering probe mode after 3 failures\n"), std::string::npos);

  // Probe every 5 s, with nothing more recorded.
  const int before = h.devices.count("dish get_status");
  // The third failure came at 3 s, so the first probe is due at 8 s; this stops one tick before
  // it.
  h.ticks_for(4900ms);
  EXPECT_EQ(h.devices.count("dish get_status"), before);
  h.tick();
  EXPECT_EQ(h.devices.count("dish get_status"), before + 1);
  EXPECT_EQ(h.store.events.size(), 1u);
  EXPECT_EQ(h.devices.count("dish get_history"), 0);

  h.devices.answers[{Device::Dish, "get_status"}] = std::string(kStatus);
  h.ticks_for(5000ms);
  EXPECT_FALSE(h.loop.dish_offline());
  ASSERT_EQ(h.store.events.size(), 2u);
  EXPECT_EQ(h.store.events[1].type, "online");
  EXPECT_NE(h.log.find("[Collector] Dish back online\n"), std::string::npos);
  const int back = h.devices.count("dish get_status");
  h.ticks_for(1000ms);
  EXPECT_EQ(h.devices.count("dish get_status"), back + 1);  // the interval is the poll interval again
}

TEST_F(LoopTest, WithoutDeviceIdNoConnectionEventsAndFlushKeepsSamplesUntilTheIdIsKnown) {
  // An answer without deviceInfo still counts as a successful poll, so samples pile up with no id
  // to write them under. The flush due at 10 s must keep them.
  h.devices.answers[{Device::Dish, "get_status"}] = std::string(R"({"dishGetStatus":{}})");
  h.ticks_for(10'000ms);
  EXPECT_TRUE(h.store.samples.empty());
  EXPECT_EQ(h.log.find("dropped"), std::string::npos) << h.log;
  h.devices.answers.erase({Device::Dish, "get_status"});
  // Polls fail at 11, 12 and 13 s, which is enough to go offline, but the event has no terminal to
  // belong to and is not stored.
  h.ticks_for(5000ms);
  EXPECT_TRUE(h.loop.dish_offline());
  EXPECT_TRUE(h.store.events.empty());
  // The id arrives: the next flush writes the waiting samples under it, oldest first.
  state.device_id.set("ut-9");
  h.ticks_for(10'000ms);
  ASSERT_GE(h.store.samples.size(), 10u);  // and what the probes took meanwhile
  for (const auto& [device, sample] : h.store.samples) EXPECT_EQ(device, "ut-9");
  EXPECT_LT(h.store.samples.front().second.timestamp, h.store.samples.back().second.timestamp);
}

TEST_F(LoopTest, TheLastWriteKeepsRowsWithoutAnIdForTheNextCollector) {
  h.devices.answers[{Device::Dish, "get_status"}] = std::string(R"({"dishGetStatus":{}})");
  h.ticks_for(3000ms);
  auto buffers = h.loop.buffers();
  // With no id set, write_all leaves the rows in the buffers and logs how many it kept.
  buffers->write_all(h.store, state, [this](std::string_view line) { h.log += std::string(line) + "\n"; });
  EXPECT_TRUE(h.store.samples.empty());
  EXPECT_EQ(buffers->rows(), 6u);  // three samples, three router metrics
  EXPECT_NE(h.log.find("[Collector] Final flush waits for the terminal's id (6 rows kept for the next start)"),
            std::string::npos) << h.log;
  LoopBuffers next;
  // The newer run already holds a row when it adopts the older ones. Its timestamp lies far ahead
  // of the others, so finding it last in the store shows that adopted rows go in front.
  next.samples.push(VozedudozSample{.timestamp = 1'000'000'000'000'000});
  next.adopt(*buffers);
  EXPECT_EQ(buffers->rows(), 0u);
  state.device_id.set("ut-9");
  next.write_all(h.store, state, [](std::string_view) {});
  ASSERT_EQ(h.store.samples.size(), 4u);
  EXPECT_EQ(h.store.samples.back().second.timestamp, 1'000'000'000'000'000);  // the newer run's own row last
}

TEST_F(LoopTest, FlushesEveryTenSecondsUnderTheTerminalsId) {
  state.session_id.set("s1");
  h.ticks_for(9900ms);
  EXPECT_TRUE(h.store.samples.empty());
  h.tick();
  // The tenth poll and the flush fall on the same tick, at 10 s. Ten samples rather than nine show
  // that the poll runs before the flush.
  ASSERT_EQ(h.store.samples.size(), 10u);
  EXPECT_EQ(h.store.samples[0].first, "ut-1");  // identified from the status
  EXPECT_EQ(h.store.samples[0].second.session_id, "s1");
  EXPECT_DOUBLE_EQ(*h.store.samples[0].second.download, 50);
  EXPECT_EQ(h.store.metrics, 10u);
  EXPECT_NE(h.log.find("[Collector] Terminal identified from dish status: ut-1\n"), std::string::npos);
  EXPECT_NE(h.log.find("[Collector] Recording to ut-1 \u2014 10 sample(s) written\n"), std::string::npos);
  h.ticks_for(10'000ms);
  // The second flush, at 20 s, must not repeat the line: it is logged for the first successful
  // write only.
  EXPECT_EQ(h.log.find("Recording to", h.log.find("Recording to") + 1), std::string::npos);
}

TEST_F(LoopTest, FlushNowWritesAtTheNextTick) {
  h.ticks_for(3000ms);
  state.flush_now = true;
  h.tick();
  EXPECT_EQ(h.store.samples.size(), 3u);
  // The loop clears the request once served; left set, it would force a flush on each tick.
  EXPECT_FALSE(state.flush_now.load());
}

TEST_F(LoopTest, RollUpsSeeEveryBufferedSampleOfTheirBucket) {
  h.ticks_for(5000ms);
  state.flush_now = true;  // the regular flushes now fall 5 s off the roll-up ticks
  h.ticks_for(295'000ms);
  ASSERT_EQ(h.store.rollups.size(), 1u);
  const auto& five = h.store.rollups[0];
  EXPECT_EQ(five.kind, "5min");
  EXPECT_EQ(five.to - five.from, 300'000);
  EXPECT_EQ(five.samples_stored, 300u);  // flushed first, not 290
  // 300 s plus 3300 s makes the full hour, where a five-minute and an hourly roll-up fall due
  // together. The hourly one is expected last.
  h.ticks_for(3'300'000ms);
  ASSERT_EQ(h.store.rollups.back().kind, "hourly");
  EXPECT_EQ(h.store.rollups.back().samples_stored, 3600u);
  EXPECT_EQ(h.store.rollups.back().from % 3'600'000, 0);
}

TEST_F(LoopTest, TerminalChangeFlushesUnderTheOldIdAndFirmwareChangesAreRecorded) {
  h.ticks_for(1000ms);  // A for ut-1: only remembered
  h.devices.answers[{Device::Dish, "get_status"}] = status_with("ut-1", "A");
  h.ticks_for(1000ms);
  h.devices.answers[{Device::Dish, "get_status"}] = status_with("ut-1", "B");
  h.ticks_for(1000ms);
  ASSERT_EQ(h.store.firmware_events, std::vector<std::string>{"A->B"});
  h.devices.answers[{Device::Dish, "get_status"}] = status_with("ut-2", "C");
  h.ticks_for(1000ms);
  // Only 4 s have passed, so no regular flush has run and these rows come from the terminal change
  // alone: three samples and three router metrics, the 6 in the log line. The poll that brought
  // the new id is not among them.
  ASSERT_EQ(h.store.samples.size(), 3u);
  for (const auto& [device, s] : h.store.samples) EXPECT_EQ(device, "ut-1");
  EXPECT_NE(h.log.find("[Collector] Flushed 6 buffered row(s) to ut-1 before terminal change\n"), std::string::npos);
  EXPECT_NE(h.log.find("[Collector] Terminal changed: ut-1 -> ut-2\n"), std::string::npos);
  EXPECT_EQ(h.store.firmware_events.size(), 1u);  // C after a change is only remembered
  EXPECT_EQ(state.device_id.get(), "ut-2");
}

// A locked database across a terminal change and a connection event: no store call is made on
// the loop's thread, so the polls go on at their interval; once the lock goes, every row is
// written under the terminal it came from.
TEST(LoopOnALockedStore, PollsKeepTheirCadenceAndNoRowIsLostUncounted) {
  CollectorState state;
  glance::GlanceState glance;
  std::string worker_log;
  SerialStoreWorker worker([&](std::string_view line) { worker_log += line; });
  std::mutex gate_mutex;
  std::condition_variable gate_changed;
  bool locked = true;
  std::set<std::thread::id> callers;
  LoopHarness h{state, glance, nullptr, &worker};
  // Runs before a store call, on whichever thread makes it, and notes that thread. The wait
  // releases gate_mutex, so the test can take it below to open the gate.
  h.store.before_call = [&]() -> Status {
    std::unique_lock lock(gate_mutex);
    callers.insert(std::this_thread::get_id());
    // As a busy time-out does, though far longer than the test needs.
    if (!gate_changed.wait_for(lock, 20s, [&] { return !locked; })) return std::unexpected(std::string("database is locked"));
    return {};
  };
  int ut1_polls = 0;
  // Twelve seconds of ut-1 (a flush under it waits on the lock), the change to ut-2 (its
  // flush waits behind), then the dish gone (a connection event).
  const auto script = [&](LoopHarness& run) {
    // Both runs use the same script, and ut1_polls keeps the value of the latest one. The gated
    // run must therefore come second, as its rows are what the count is compared with.
    run.devices.answers[{Device::Dish, "get_status"}] = status_with("ut-1", "A");
    run.devices.answers[{Device::Router, "get_status"}] = std::string(R"({"wifiGetStatus":{"pingLatencyMs":12}})");
    run.ticks_for(12'000ms);
    ut1_polls = run.devices.count("dish get_status");
    run.devices.answers[{Device::Dish, "get_status"}] = status_with("ut-2", "B");
    run.ticks_for(3000ms);
    run.devices.answers.erase({Device::Dish, "get_status"});
    run.ticks_for(5000ms);
    return run.devices.count("dish get_status");
  };
  CollectorState free_state;
  // Has no worker and no gate, so its poll count is the measure for the locked run.
  LoopHarness free_run{free_state, glance};
  const int free_polls = script(free_run);
  EXPECT_EQ(script(h), free_polls) << "the polls kept the cadence of a free store";
  EXPECT_EQ(state.device_id.get(), "ut-2");
  {
    std::lock_guard lock(gate_mutex);
    EXPECT_FALSE(callers.contains(std::this_thread::get_id())) << "a store call waited on the loop's thread";
    locked = false;
  }
  gate_changed.notify_all();
  // Waits until the queued writes are done; before that the store's contents would still be
  // changing on the worker thread.
  worker.drain();
  std::size_t under_ut1 = 0;
  for (const auto& [device, sample] : h.store.samples) under_ut1 += device == "ut-1";
  // Twelve polls at the 1 s interval: ten belong to the flush at 10 s and two to the one made at
  // the change. Both waited on the lock, and none may end up under ut-2.
  EXPECT_EQ(under_ut1, static_cast<std::size_t>(ut1_polls));
  ASSERT_FALSE(h.store.events.empty());
  EXPECT_EQ(h.store.events.back().device, "ut-2");
  EXPECT_EQ(h.store.events.back().type, "offline");
  EXPECT_EQ(h.log.find("lost"), std::string::npos) << h.log;
}

TEST_F(LoopTest, RouterBacksOffAfterTwoFailures) {
  h.devices.answers.erase({Device::Router, "get_status"});
  h.ticks_for(2000ms);
  EXPECT_NE(h.log.find("[Collector] Router unreachable 2x \u2014 entering back-off (probe every 30s)\n"),
            std::string::npos);
  // Back-off starts with the second failure, at 2 s, so the next probe is due at 32 s. At 22 s the
  // count is still 2, and the 10 s that follow bring the third request.
  h.ticks_for(20'000ms);
  EXPECT_EQ(h.devices.count("router get_status"), 2);
  // An empty object is enough: any answer that arrives counts as the router being reachable.
  h.devices.answers[{Device::Router, "get_status"}] = std::string("{}");
  h.ticks_for(10'000ms);
  EXPECT_EQ(h.devices.count("router get_status"), 3);
  EXPECT_NE(h.log.find("[Collector] Router reachable \u2014 resuming per-tick router polling\n"), std::string::npos);
  h.ticks_for(1000ms);
  EXPECT_EQ(h.devices.count("router get_status"), 4);
}

TEST_F(LoopTest, EventsGlanceAndTrayWhileAttached) {
  attach_shell();
  glance.glance_events_enabled = true;
  h.devices.answers[{Device::Dish, "get_history"}] =
      std::string(R"({"dishGetHistory":{"powerIn":[40,42],"current":2}})");
  h.ticks_for(1000ms);
  EXPECT_EQ(events_named("collector:dish"), std::vector<std::string>{kStatus});
  // Two entries with `current` at 2 make the second one the newest, hence 42.0.
  EXPECT_EQ(events_named("collector:power"), std::vector<std::string>{"42.0"});
  EXPECT_EQ(events_named("collector:router").size(), 1u);
  ASSERT_EQ(events_named("glance:sample").size(), 1u);
  EXPECT_NE(events_named("glance:sample")[0].find(R"("state":"ONLINE")"), std::string::npos);
  EXPECT_EQ(glance.samples.size(), 1u);
  EXPECT_TRUE(glance.online.load());
  EXPECT_TRUE(glance.collecting.load());
  EXPECT_EQ(*glance.tray_texts.get().tooltip, "Download 50 Mbps. Upload 5.0 Mbps. Latency 30 ms.");
  // U+2007 is as wide as a digit and U+2008 as a full stop. With this padding "50" and "5.0" both
  // fill three digits and a point, so the title keeps its width as the figures change.
  EXPECT_EQ(shell.tray_title("main"), "30ms \u2193\u2008\u200750 \u2191\u20075.0");

  state.ui_events = false;
  h.ticks_for(1000ms);
  EXPECT_EQ(events_named("collector:dish").size(), 1u);  // muted
  EXPECT_EQ(glance.samples.size(), 2u);                   // the glance goes on

  h.loop.finish();
  EXPECT_FALSE(glance.online.load());
  EXPECT_FALSE(glance.collecting.load());
  EXPECT_EQ(shell.tray_title("main"), "");
}

TEST_F(LoopTest, StopWritesEverythingBuffered) {
  state.device_id.set("ut-1");
  h.devices.answers.erase({Device::Dish, "get_status"});
  h.ticks_for(3000ms);
  h.devices.answers[{Device::Dish, "get_status"}] = std::string(kStatus);
  h.ticks_for(5000ms);
  ASSERT_TRUE(h.store.samples.empty());
  h.loop.finish();
  // The dish goes offline at 3 s and the probe at 8 s brings the single sample. The flush at 10 s
  // is not reached, so only finish() can have written it.
  EXPECT_EQ(h.store.samples.size(), 1u);
}

TEST_F(LoopTest, WritesThatFailOutsideTheRegularFlushesAreLogged) {
  state.device_id.set("ut-1");
  h.store.fail_writes = "disk full";
  h.devices.answers.erase({Device::Dish, "get_status"});
  h.ticks_for(4000ms);  // offline at the third failure
  EXPECT_NE(h.log.find("[Collector] Connection event write failed: disk full\n"), std::string::npos) << h.log;

  h.devices.answers[{Device::Dish, "get_status"}] = std::string(kStatus);
  h.ticks_for(5000ms);  // polls at 8 s (the probe) and 9 s answer, before the 10 s flush
  h.loop.finish();
  // finish() has no later flush to leave the rows to, so a failed write here loses them and the
  // log must give the count.
  EXPECT_NE(h.log.find("[Collector] Final vozedudoz flush failed (2 rows lost): disk full\n"), std::string::npos)
      << h.log;
  EXPECT_NE(h.log.find("[Collector] Final router metrics flush failed (2 rows lost): disk full\n"), std::string::npos)
      << h.log;
}

TEST_F(LoopTest, AnswersThatAreNotJsonAreLoggedOncePerRun) {
  h.devices.answers[{Device::Dish, "get_status"}] = std::string("<html>busy</html>");
  h.ticks_for(3000ms);
  h.devices.answers[{Device::Dish, "get_status"}] = std::string(kStatus);
  h.ticks_for(1000ms);
  h.devices.answers[{Device::Dish, "get_status"}] = std::string("{");
  h.ticks_for(1000ms);
  // Logged once for the three bad answers in a row. The good answer ends that streak, so the next
  // bad one is logged again: two lines in all.
  const std::string line = "[Collector] Dish status answer is not JSON \u2014 ignored\n";
  const auto first = h.log.find(line);
  ASSERT_NE(first, std::string::npos) << h.log;
  const auto second = h.log.find(line, first + 1);
  ASSERT_NE(second, std::string::npos) << h.log;
  EXPECT_EQ(h.log.find(line, second + 1), std::string::npos) << h.log;
  // A malformed answer still shows that the dish replied, so three in a row do not count as the
  // three failures that start probe mode.
  EXPECT_FALSE(h.loop.dish_offline());
}

TEST_F(LoopTest, HiddenWindowReport) {
  state.ui_events = false;
  h.ticks_for(30'000ms);
  state.ui_events = true;
  // The report comes on the first tick after the window is shown again: 30 s hidden at one poll a
  // second expects 30 samples, and 30 are 100%.
  h.tick();
  EXPECT_NE(h.log.find("[Collector] Hidden for 30s \u2014 30 sample(s) recorded (100% of expected)\n"),
            std::string::npos)
      << h.log;
}

TEST_F(LoopTest, PingCyclesStartEveryMinuteOneAtATime) {
  state.ping_targets.set({{"k", "127.0.0.1", std::nullopt, std::nullopt}});
  h.ticks_for(60'000ms);
  ASSERT_EQ(h.pings.started, 1);
  state.ping_now = true;
  h.tick();
  EXPECT_EQ(h.pings.started, 1);  // the first cycle still runs
  // The fake does not finish a cycle by itself. Clearing the flag stands for its end and lets the
  // cycle due at 120 s start.
  h.pings.last.in_flight->store(false);
  h.ticks_for(60'000ms);
  EXPECT_EQ(h.pings.started, 2);
}

}  // namespace
}  // namespace palox::collector
