// A database that refuses writes for a while: the batches wait in the buffer, bounded to an
// hour, and reach the store with a later flush.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "collector/fakes.h"
#include "collector/store_steps.h"
#include "shell/core/fake_shell.h"
#include "store/database/database.h"

namespace palox::collector {
namespace {

using namespace std::chrono_literals;

const char* kMinimalStatus = R"({"dishGetStatus":{"deviceInfo":{"id":"ut-1"},"popPingLatencyMs":30}})";

TEST(WriteRetention, AFailedBatchIsWrittenWithTheNextFlush) {
  CollectorState state;
  glance::GlanceState glance;
  testing::LoopHarness h{state, glance};
  h.devices.answers[{Device::Dish, "get_status"}] = std::string(kMinimalStatus);
  h.store.fail_writes = "database is locked";
  h.ticks_for(20'000ms);
  EXPECT_TRUE(h.store.samples.empty());
  EXPECT_NE(h.log.find("[Collector] Vozedudoz flush failed: database is locked (10 sample(s) kept for the next flush)\n"),
            std::string::npos)
      << h.log;
  h.store.fail_writes.reset();
  h.ticks_for(10'000ms);
  ASSERT_EQ(h.store.samples.size(), 30u);  // one per poll, in time order
  for (std::size_t i = 1; i < h.store.samples.size(); ++i)
    EXPECT_EQ(h.store.samples[i].second.timestamp - h.store.samples[i - 1].second.timestamp, 1000) << i;
  EXPECT_EQ(h.store.metrics, 0u);  // the router gave no answer
}

TEST(WriteRetention, OnlyTheLastHourIsKept) {
  CollectorState state;
  glance::GlanceState glance;
  testing::LoopHarness h{state, glance};
  h.devices.answers[{Device::Dish, "get_status"}] = std::string(kMinimalStatus);
  h.store.fail_writes = "database is locked";
  h.ticks_for(3'700'000ms);
  EXPECT_NE(h.log.find("oldest sample(s) dropped\n"), std::string::npos) << h.log.substr(0, 2000);
  h.store.fail_writes.reset();
  state.flush_now = true;
  h.tick();
  const std::int64_t now = h.clock.now_ms();
  ASSERT_GE(h.store.samples.size(), 3590u);
  EXPECT_LE(h.store.samples.size(), 3610u);
  EXPECT_GE(h.store.samples.front().second.timestamp, now - 3'600'000 - 10'000);
  EXPECT_EQ(h.store.samples.back().second.timestamp, now - 100);
}

// The page hears when samples cannot be written, at each failed flush with the count waiting,
// and once when writing resumes, with how many of the waiting were written.
TEST(WriteRetention, ThePageIsToldWhenWritingStopsAndWhenItResumes) {
  CollectorState state;
  glance::GlanceState glance;
  shell::FakeShell shell{{"main", "glance"}};
  auto ref = std::make_shared<shell::ShellRef>();
  ref->set(&shell);
  state.app_handle.set(ref);
  testing::LoopHarness h{state, glance};
  h.devices.answers[{Device::Dish, "get_status"}] = std::string(kMinimalStatus);
  const auto store_events = [&] {
    std::vector<std::pair<std::string, nlohmann::json>> out;
    for (const auto& e : shell.events())
      if (e.event == kStoreBlockedEvent || e.event == kStoreResumedEvent)
        out.emplace_back(e.event, nlohmann::json::parse(e.payload.get<std::string>()));
    return out;
  };
  h.ticks_for(10'000ms);
  EXPECT_TRUE(store_events().empty()) << "a working store sends nothing";

  h.store.fail_writes = "database is locked";
  h.ticks_for(20'000ms);
  h.store.fail_writes = "database or disk is full";
  h.ticks_for(10'000ms);
  h.store.fail_writes.reset();
  h.ticks_for(20'000ms);
  const std::vector<std::pair<std::string, nlohmann::json>> want = {
      {"collector:store-blocked", {{"reason", "locked"}, {"waiting", 10}}},
      {"collector:store-blocked", {{"reason", "locked"}, {"waiting", 20}}},
      {"collector:store-blocked", {{"reason", "full"}, {"waiting", 30}}},
      {"collector:store-resumed", {{"written", 40}}},
  };
  EXPECT_EQ(store_events(), want);
  EXPECT_EQ(h.store.samples.size(), 60u);
  EXPECT_NE(h.log.find("[Collector] Samples cannot be written (10 waiting): database is locked\n"), std::string::npos)
      << h.log;
  EXPECT_NE(h.log.find("[Collector] Writing resumed: 40 waiting sample(s) written\n"), std::string::npos) << h.log;
}

// A flush that finds the store locked tells the page at once, before it tries the router's
// rows, so the news does not wait for writes that will fail the same way.
TEST(WriteRetention, ThePageHearsOfALockBeforeTheRouterRowsAreTried) {
  CollectorState state;
  glance::GlanceState glance;
  shell::FakeShell shell{{"main", "glance"}};
  auto ref = std::make_shared<shell::ShellRef>();
  ref->set(&shell);
  state.app_handle.set(ref);
  testing::LoopHarness h{state, glance};
  h.devices.answers[{Device::Dish, "get_status"}] = std::string(kMinimalStatus);
  h.devices.answers[{Device::Router, "get_status"}] = std::string(R"({"wifiGetStatus":{"pingLatencyMs":12}})");
  std::vector<std::size_t> told_before_write;  // blocked events sent when each write began
  h.store.before_call = [&]() -> Status {
    told_before_write.push_back(static_cast<std::size_t>(std::ranges::count_if(
        shell.events(), [](const auto& e) { return e.event == kStoreBlockedEvent; })));
    return {};
  };
  h.ticks_for(9'000ms);  // the reads and writes of the start are done; the first flush is next
  told_before_write.clear();
  h.store.fail_writes = "database is locked";
  h.ticks_for(1'500ms);
  ASSERT_GE(told_before_write.size(), 2u) << "samples and router rows were written";
  EXPECT_EQ(told_before_write.front(), 0u);
  for (std::size_t i = 1; i < told_before_write.size(); ++i) EXPECT_EQ(told_before_write[i], 1u) << i;
}

// The loop's flushes keep what they cannot write, so they wait for another program's lock only
// briefly, not the store's whole time-out: the page hears of the lock at the next flush.
TEST(WriteRetention, TheFlushesWaitForALockOnlyBriefly) {
  CollectorState state;
  glance::GlanceState glance;
  testing::LoopHarness h{state, glance};
  h.devices.answers[{Device::Dish, "get_status"}] = std::string(kMinimalStatus);
  std::vector<std::chrono::milliseconds> patience;  // what each write would wait from now, at most
  h.store.before_call = [&]() -> Status {
    const auto until = database::LockWait::deadline(database::kBusyTimeout);
    patience.push_back(std::chrono::ceil<std::chrono::milliseconds>(until - database::SteadyClock::now()));
    return {};
  };
  h.ticks_for(9'000ms);
  patience.clear();
  h.ticks_for(61'000ms);  // six sample flushes
  ASSERT_GE(patience.size(), 6u);
  for (const auto wait : patience) EXPECT_LE(wait, FlushStep::kLockWait);
  EXPECT_GT(database::LockWait::deadline(database::kBusyTimeout) - database::SteadyClock::now(),
            database::kBusyTimeout - std::chrono::seconds(1));  // none left in force after the jobs
}

// The page's flush-now meets a locked store: its rows stay buffered for the loop's next flush,
// where the collector's last write (it stops) has nowhere to keep them.
TEST(WriteRetention, AFlushOnRequestThatFailsKeepsItsRowsTheLastWriteLosesThem) {
  CollectorState state;
  state.device_id.set("ut-1");
  testing::MemoryStore store;
  std::string log;
  const LogSink sink = [&log](std::string_view line) { log += std::string(line) + "\n"; };
  LoopBuffers buffers;
  for (std::int64_t t : {1, 2, 3}) buffers.samples.push(VozedudozSample{.timestamp = t});
  buffers.router_metrics.push(RouterMetricRow{.timestamp = 1});
  store.fail_writes = "database is locked";
  buffers.write_all(store, state, sink, LoopBuffers::Failed::Kept);
  EXPECT_EQ(buffers.samples.size(), 3u);
  EXPECT_EQ(buffers.router_metrics.size(), 1u);
  EXPECT_NE(log.find("[Collector] Flush on request: vozedudoz batch failed (3 rows kept for the next flush): database "
                     "is locked\n"),
            std::string::npos)
      << log;
  buffers.write_all(store, state, sink);
  EXPECT_EQ(buffers.samples.size(), 0u);
  EXPECT_NE(log.find("[Collector] Final vozedudoz flush failed (3 rows lost): database is locked\n"), std::string::npos)
      << log;
}

TEST(WriteRetention, FailureReasons) {
  const std::pair<const char*, const char*> cases[] = {
      {"Insert failed: database is locked", "locked"},
      {"database table is locked", "locked"},
      {"database or disk is full", "full"},
      {"disk I/O error", "failed"},
  };
  for (const auto& [error, want] : cases) EXPECT_STREQ(store_failure_reason(error), want) << error;
}

}  // namespace
}  // namespace palox::collector
