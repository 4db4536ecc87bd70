// The collector thread against the fake terminal on 127.0.0.1 and a database file.
#include "test_paths.h"
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "collector/collector_runner.h"
#include "collector/database_store.h"
#include "collector/fakes.h"
#include "store/database/database.h"
#include "fake_terminal.h"
#include "terminal/starlink/device_api.h"
#include "terminal/starlink/device_settings.h"

#include <nlohmann/json.hpp>

namespace palox::collector {
namespace {

using namespace std::chrono_literals;
using testing::FastClock;
using testing::LeapingClock;

class SharedLog {
 public:
  LogSink sink() {
    return [this](std::string_view line) {
      std::lock_guard lock(mutex_);
      text_ += line;
      text_ += '\n';
    };
  }
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  int count(const std::string& needle) const {
    const std::string t = text();
    int n = 0;
    for (auto pos = t.find(needle); pos != std::string::npos; pos = t.find(needle, pos + 1)) ++n;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

class CollectorRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("collector-runner-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto opened = database::Database::open_file(dir / "palox.db", [](std::string_view) {});
    ASSERT_TRUE(opened) << opened.error();
    db = *opened;
    dish = start_fake(fake_terminal::Schema::Dish, "dish.json");
    router = start_fake(fake_terminal::Schema::Router, "router.json");
    starlink::set_dish_address_override("http://" + dish->address());
    starlink::set_router_address_override("http://" + router->address());
    starlink::set_connect_timeout_secs(1);
    starlink::set_request_timeout_secs(1);
    starlink::reset_all_device_channels();
    CollectorState& state = collector_state();
    state.device_id.set("");
    state.poll_interval_ms = 1000;
    state.router_absent = false;
    state.speed_test_tracker.set({});  // the tracker lives as long as the process
  }
  void TearDown() override {
    collector_state().running = false;
    wait_for_collector_thread(10s);
    starlink::set_dish_address_override(std::nullopt);
    starlink::set_router_address_override(std::nullopt);
    std::filesystem::remove_all(dir);
  }
  static std::unique_ptr<fake_terminal::FakeTerminal> start_fake(fake_terminal::Schema schema, const char* fixture) {
    fake_terminal::Options options;
    options.schema = schema;
    options.fixture_path = std::string(PALOX_SOURCE_DIR) + "/tools/fake-terminal/fixtures/" + fixture;
    auto started = fake_terminal::FakeTerminal::start(options);
    EXPECT_TRUE(started) << started.error();
    return started ? std::move(*started) : nullptr;
  }
  void start(std::shared_ptr<const Clock> clock = std::make_shared<FastClock>()) {
    CollectorState& state = collector_state();
    bool expected = false;
    ASSERT_TRUE(state.running.compare_exchange_strong(expected, true));
    RunnerConfig config;
    config.make_store = [this] { return std::make_shared<DatabaseStore>(db); };
    config.clock = std::move(clock);
    config.log = log.sink();
    ASSERT_TRUE(launch_collector_thread(std::move(config)));
  }
  std::int64_t count_rows(const std::string& sql) {
    return db->with_connection([&](database::Connection& conn) {
      auto stmt = conn.prepare(sql);
      if (!stmt || !stmt->step().value_or(false)) return std::int64_t{-1};
      return stmt->integer(0).value_or(-1);
    });
  }
  template <class Pred>
  bool eventually(Pred pred, std::chrono::milliseconds limit = 8s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return pred();
  }

  std::filesystem::path dir;
  std::shared_ptr<database::Database> db;
  std::unique_ptr<fake_terminal::FakeTerminal> dish, router;
  SharedLog log;
};

TEST_F(CollectorRunnerTest, RecordsTheFixturesFiguresAndExits) {
  start();
  ASSERT_TRUE(eventually([&] { return count_rows("SELECT COUNT(*) FROM vozedudoz_samples") > 0; }));
  collector_state().running = false;
  ASSERT_TRUE(wait_for_collector_thread(10s));
  EXPECT_TRUE(log.text().ends_with("[Collector] Thread exited\n")) << log.text();
  EXPECT_EQ(collector_state().device_id.get(), "ut01000000-00000000-00abcdef");
  // Polled rows carry a satellite count; rows seeded from the dish history do not.
  const auto polled = count_rows("SELECT COUNT(*) FROM vozedudoz_samples WHERE satellites IS NOT NULL");
  EXPECT_GT(polled, 0);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM vozedudoz_samples WHERE device_id = 'ut01000000-00000000-00abcdef' "
                       "AND ABS(download - 187.6543205) < 1e-6 AND ABS(upload - 14.32876525) < 1e-6 "
                       "AND latency = 27.5 AND ABS(drop_rate - 0.4) < 1e-9 AND satellites = 14 "
                       "AND ABS(obstruction - 1.25) < 1e-9"),
            polled);
  EXPECT_GT(count_rows("SELECT COUNT(*) FROM router_metrics"), 0);
}

TEST_F(CollectorRunnerTest, GoesOfflineWhileTheDishHangsAndComesBack) {
  start();
  ASSERT_TRUE(eventually([&] { return !collector_state().device_id.get().empty(); }));
  // Refusing is not used: the fake cannot listen again after it (it aborts re-registering its service).
  ASSERT_TRUE(dish->set_fixture(R"({"commands":{"get_status":{"hang":true}}})"));
  ASSERT_TRUE(eventually([&] { return log.count("entering probe mode") == 1; }, 20s)) << log.text();
  const std::size_t before = dish->request_count("get_status");
  ASSERT_TRUE(dish->reload());
  ASSERT_TRUE(eventually([&] { return log.count("[Collector] Dish back online") == 1; }, 20s)) << log.text();
  EXPECT_GE(dish->request_count("get_status"), before);
  collector_state().running = false;
  ASSERT_TRUE(wait_for_collector_thread(10s));
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM connection_events WHERE event_type = 'offline' AND cause = 'probe_timeout'"), 1);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM connection_events WHERE event_type = 'online' AND cause IS NULL"), 1);
}

TEST_F(CollectorRunnerTest, StopAndStartWithinOneTickLeaveOneLoop) {
  start();
  ASSERT_TRUE(eventually([&] { return dish->request_count("get_status") > 0; }));
  collector_state().running = false;
  start();  // before the first loop reached the end of its tick
  ASSERT_TRUE(eventually([&] { return log.count("[Collector] Thread exited") == 1; }));
  EXPECT_TRUE(collector_thread_alive());
  collector_state().running = false;
  ASSERT_TRUE(wait_for_collector_thread(10s));
  EXPECT_EQ(log.count("[Collector] Thread exited"), 2);
}

TEST_F(CollectorRunnerTest, FlushAndStopKeepsTheLastSeconds) {
  collector_state().poll_interval_ms = 500;
  start();
  ASSERT_TRUE(eventually([&] { return count_rows("SELECT COUNT(*) FROM vozedudoz_samples") > 0; }));
  const std::size_t polled_before = dish->request_count("get_status");
  ASSERT_TRUE(eventually([&] { return dish->request_count("get_status") >= polled_before + 3; }));
  flush_and_stop();
  EXPECT_FALSE(collector_thread_alive());
  const std::size_t polled = dish->request_count("get_status");
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM vozedudoz_samples WHERE satellites IS NOT NULL"),
            static_cast<std::int64_t>(polled));
}

std::string dish_fixture_with(const char* command, const char* reply) {
  std::ifstream in(std::string(PALOX_SOURCE_DIR) + "/tools/fake-terminal/fixtures/dish.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto fixture = nlohmann::json::parse(text);
  fixture["commands"][command] = nlohmann::json::parse(reply);
  return fixture.dump();
}

// The first start often comes before the page knows the terminal's id; the page starts the
// collector again once it does. What the first run polled is written under that id.
TEST_F(CollectorRunnerTest, RowsTakenBeforeTheIdIsKnownAreWrittenUnderItAfterARestart) {
  auto fixture = nlohmann::json::parse(dish_fixture_with("get_status", "{}"));
  std::ifstream in(std::string(PALOX_SOURCE_DIR) + "/tools/fake-terminal/fixtures/dish.json");
  auto full = nlohmann::json::parse(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  fixture["commands"]["get_status"] = full["commands"]["get_status"];
  fixture["commands"]["get_status"]["answer"]["dishGetStatus"]["deviceInfo"].erase("id");
  ASSERT_TRUE(dish->set_fixture(fixture.dump()));
  collector_state().poll_interval_ms = 500;
  start();
  ASSERT_TRUE(eventually([&] { return dish->request_count("get_status") >= 3; }));
  flush_and_stop();
  ASSERT_FALSE(collector_thread_alive());
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM vozedudoz_samples"), 0);
  EXPECT_EQ(log.count("rows lost"), 0) << log.text();
  EXPECT_GE(log.count("[Collector] Final flush waits for the terminal's id ("), 1) << log.text();
  const auto polled_without_id = static_cast<std::int64_t>(dish->request_count("get_status"));

  collector_state().device_id.set("ut01000000-00000000-00abcdef");  // as the page's start does
  ASSERT_TRUE(dish->reload());
  start();
  ASSERT_TRUE(eventually([&] { return dish->request_count("get_status") >= static_cast<std::size_t>(polled_without_id) + 2; }));
  flush_and_stop();
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM vozedudoz_samples WHERE satellites IS NOT NULL AND "
                       "device_id = 'ut01000000-00000000-00abcdef'"),
            static_cast<std::int64_t>(dish->request_count("get_status")));
  EXPECT_EQ(log.count("rows lost"), 0) << log.text();
}

TEST_F(CollectorRunnerTest, AHangingHistoryDoesNotSlowTheStatusPoll) {
  ASSERT_TRUE(dish->set_fixture(dish_fixture_with("get_history", R"({"hang":true})")));
  start(std::make_shared<LeapingClock>());
  ASSERT_TRUE(eventually([&] { return dish->request_count("get_status") > 0; }));
  const std::size_t before = dish->request_count("get_status");
  // The first history request hangs until its 1 s time-out; the next one goes out after it.
  ASSERT_TRUE(eventually([&] { return dish->request_count("get_history") >= 2; }));
  // On the leaping clock each poll comes as soon as the one before it is done; waiting for
  // each history answer would give one poll per history request.
  const std::size_t polls = dish->request_count("get_status") - before;
  EXPECT_GE(polls, 7u);
  collector_state().running = false;
  ASSERT_TRUE(wait_for_collector_thread(10s));
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM vozedudoz_samples WHERE satellites IS NOT NULL"),
            static_cast<std::int64_t>(dish->request_count("get_status")));
}

TEST_F(CollectorRunnerTest, ALockedDatabaseNeitherStallsThePollNorLosesSamples) {
  // The store's busy waits shortened from 5 s: the same lock, given up on sooner.
  ASSERT_TRUE(db->with_connection([](database::Connection& conn) { return conn.exec("PRAGMA busy_timeout = 500"); }));
  start(std::make_shared<LeapingClock>());
  ASSERT_TRUE(eventually([&] { return count_rows("SELECT COUNT(*) FROM vozedudoz_samples") > 0; }));
  // Another process's write lock, over two of the store's busy waits (the first one may go to
  // the router's speed test, which is written on the same worker).
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "palox.db").c_str(), &other), SQLITE_OK);
  sqlite3_busy_timeout(other, 30'000);  // the collector may be writing just then
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::size_t before = dish->request_count("get_status");
  const bool failed_twice = eventually([&] { return log.count("[Collector] Vozedudoz flush failed: ") >= 2; });
  const std::size_t polls_while_locked = dish->request_count("get_status") - before;
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_TRUE(failed_twice) << log.text();
  // Ten polls come between two flushes, so a poll that waited out each flush's lock wait would give
  // about 20; one that goes on meanwhile gives more, fewer on a slow (sanitized, loaded) machine.
  EXPECT_GE(polls_while_locked, 30u) << "the poll waited behind the lock";
  EXPECT_NE(log.text().find("database is locked"), std::string::npos) << log.text();
  ASSERT_TRUE(eventually([&] { return log.count("Recording to") == 1 && log.count("kept for the next flush") > 0; }));
  collector_state().running = false;
  ASSERT_TRUE(wait_for_collector_thread(20s));
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM vozedudoz_samples WHERE satellites IS NOT NULL"),
            static_cast<std::int64_t>(dish->request_count("get_status")));
}

TEST_F(CollectorRunnerTest, PingNowRunsARealCycleAndTheRoutersFinishedTestIsStoredOnce) {
  collector_state().ping_targets.set({{"lo", "127.0.0.1", std::nullopt, "loopback"}});
  start();
  ASSERT_TRUE(eventually([&] { return !collector_state().device_id.get().empty(); }));
  collector_state().ping_now = true;
  // The cycle's rows wait for the next ping flush; ask for it until they are there.
  ASSERT_TRUE(eventually([&] {
    collector_state().flush_now = true;
    return count_rows("SELECT COUNT(*) FROM ping_samples WHERE target_key = 'lo'") > 0;
  }, 15s));
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM ping_samples WHERE target_key = 'lo' AND success = 1 AND "
                       "latency_ms > 0 AND service = 'loopback' AND address = '127.0.0.1'"),
            1);
  ASSERT_TRUE(eventually([&] { return router->request_count("get_speedtest_status") >= 2; }));
  collector_state().running = false;
  ASSERT_TRUE(wait_for_collector_thread(10s));
  // The fixture's test (id 3) ended before the collector saw it: one row, no session.
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM speed_test_results WHERE router_test_id = 3 AND session_id IS NULL "
                       "AND ABS(download_peak - 192.75) < 1e-9 AND down_samples = 2"),
            1);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM speed_test_results"), 1);
  collector_state().ping_targets.set({});
}

}  // namespace
}  // namespace palox::collector
