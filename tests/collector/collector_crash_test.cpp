// A collector thread whose loop throws: the failure is logged and the collector can be
// started again.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "collector/collector_runner.h"
#include "collector/fakes.h"

namespace palox::collector {
namespace {

using namespace std::chrono_literals;

const char* kCrashStatus = R"({"dishGetStatus":{"deviceInfo":{"id":"ut-1","softwareVersion":"A"},
  "downlinkThroughputBps":50000000,"uplinkThroughputBps":5000000,"popPingLatencyMs":30,"popPingDropRate":0.01}})";

// Both runs go through the one process-wide collector_state(), so SetUp puts back the fields that
// an earlier test may have left set.
class CollectorCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CollectorState& state = collector_state();
    state.device_id.set("");
    state.poll_interval_ms = 1000;
    state.app_handle.set(nullptr);
  }
  // The thread's log callback writes to this fixture's mutex and log, so the thread has to end
  // before the fixture is destroyed. Clearing `running` asks the loop to stop, and the wait gives
  // it up to 10 s.
  void TearDown() override {
    collector_state().running = false;
    wait_for_collector_thread(10s);
  }
  // What start_collector does: claims `running`, then launches.
  bool start() {
    bool expected = false;
    // Fails while an earlier run still holds `running`, so the second start() in the test also
    // proves that the crash released the claim.
    if (!collector_state().running.compare_exchange_strong(expected, true)) return false;
    RunnerConfig config;
    // Each run gets the same store, which lets the test change its behaviour between runs and read
    // the samples after the last one.
    config.make_store = [this] { return store; };
    config.device_request = [](Device device, const std::string& command) -> DeviceReply {
      if (device == Device::Dish && command == "get_status") return std::string(kCrashStatus);
      return std::unexpected(std::string("unreachable"));
    };
    config.clock = std::make_shared<testing::FastClock>();
    // Called on the collector thread while the test reads the log, hence the lock here and in
    // log_text().
    config.log = [this](std::string_view line) {
      std::lock_guard lock(mutex);
      log += line;
      log += '\n';
    };
    return launch_collector_thread(std::move(config)).has_value();
  }
  std::string log_text() {
    std::lock_guard lock(mutex);
    return log;
  }

  std::shared_ptr<testing::MemoryStore> store = std::make_shared<testing::MemoryStore>();
  std::mutex mutex;
  std::string log;
};

TEST_F(CollectorCrashTest, AThrowingStoreEndsTheRunAndAStartWorksAgain) {
  store->throw_on_samples = "disk on fire";
  ASSERT_TRUE(start());
  // The first flush (10 s of the fast clock) throws out of the loop.
  ASSERT_TRUE(wait_for_collector_thread(10s));
  EXPECT_FALSE(collector_state().running.load());
  const std::string first = log_text();
  EXPECT_NE(first.find("[Collector] Loop failed: disk on fire\n"), std::string::npos) << first;
  // The exit line has to come last, after the failure line, even when the loop ended by an
  // exception.
  EXPECT_TRUE(first.ends_with("[Collector] Thread exited\n")) << first;

  // Cleared only after the wait above has shown the first thread gone, so it cannot change under a
  // running loop.
  store->throw_on_samples.reset();
  ASSERT_TRUE(start()) << "a crashed collector must be startable again";
  const auto until = std::chrono::steady_clock::now() + 10s;
  // Ends on whichever comes first: the thread dying, the 10 s limit or the line appearing. The
  // check below tells which, and prints the log.
  while (collector_thread_alive() && std::chrono::steady_clock::now() < until && log_text().find("Recording to") ==
                                                                                    std::string::npos)
    std::this_thread::sleep_for(20ms);
  EXPECT_NE(log_text().find("[Collector] Recording to ut-1"), std::string::npos) << log_text();
  collector_state().running = false;
  ASSERT_TRUE(wait_for_collector_thread(10s));
  EXPECT_FALSE(store->samples.empty());
}

}  // namespace
}  // namespace palox::collector
