// A database that refuses writes for a while: the batches wait in the buffer, bounded to an
// hour, and reach the store with a later flush.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "collector/fakes.h"
#include "collector/store_steps.h"
#include "shell/core/fake_shell.h"

namespace palox::collector {
namespace {

using namespace std::chrono_literals;

const char* kStatus = R"({"dishGetStatus":{"deviceInfo":{"id":"ut-1"},"popPingLatencyMs":30}})";

TEST(WriteRetention, AFailedBatchIsWrittenWithTheNextFlush) {
  CollectorState state;
  glance::GlanceState glance;
  testing::LoopHarness h{state, glance};
  h.devices.answers[{Device::Dish, "get_status"}] = std::string(kStatus);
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
  h.devices.answers[{Device::Dish, "get_status"}] = std::string(kStatus);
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
  h.devices.answers[{Device::Dish, "get_status"}] = std::string(kStatus);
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
