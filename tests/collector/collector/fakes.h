#pragma once
// Fakes of the loop's ports: a clock moved by hand, scripted devices and an in-memory store.
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "collector/collector_loop.h"

namespace palox::collector::testing {

class FakeClock final : public Clock {
 public:
  Instant now() const override { return mono_; }
  std::int64_t now_ms() const override { return wall_; }
  void advance(std::chrono::milliseconds d) {
    mono_ += d;
    wall_ += d.count();
  }
  void set_wall(std::int64_t ms) { wall_ = ms; }

 private:
  Instant mono_{std::chrono::hours(1000)};
  std::int64_t wall_ = 1'700'000'000'000;
};

// Monotonic and wall time running 20 times faster than real time, for a real collector
// thread: a 10 s flush comes after 0.5 s.
class FastClock final : public Clock {
 public:
  Instant now() const override { return start_ + (std::chrono::steady_clock::now() - start_) * 20; }
  std::int64_t now_ms() const override {
    return wall_start_ +
           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count() * 20;
  }
  std::chrono::steady_clock::duration until(Instant deadline) const override { return (deadline - now()) / 20; }

 private:
  Instant start_ = std::chrono::steady_clock::now();
  std::int64_t wall_start_ = SystemClock().now_ms();
};

// For a real collector thread: the clock leaps to each deadline the loop waits for, so the
// schedule runs as fast as the requests answer (a poll per request round trip) and no test
// waits out the poll interval on the wall clock.
class LeapingClock final : public Clock {
 public:
  Instant now() const override { return start_ + std::chrono::nanoseconds(offset_.load()); }
  std::int64_t now_ms() const override { return wall_start_ + offset_.load() / 1'000'000; }
  std::chrono::steady_clock::duration until(Instant deadline) const override {
    const std::int64_t to = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - start_).count();
    std::int64_t at = offset_.load();
    while (at < to && !offset_.compare_exchange_weak(at, to)) {
    }
    return std::chrono::steady_clock::duration::zero();
  }

 private:
  Instant start_ = std::chrono::steady_clock::now();
  std::int64_t wall_start_ = SystemClock().now_ms();
  mutable std::atomic<std::int64_t> offset_{0};  // ns since start_
};

// Answers per device and command; an unscripted command fails.
class FakeDevices final : public DeviceSource {
 public:
  asio::awaitable<DeviceReply> request(Device device, std::string command,
                                       std::optional<std::chrono::milliseconds> budget) override {
    calls.push_back((device == Device::Dish ? "dish " : "router ") + command);
    auto it = answers.find({device, command});
    if (it == answers.end()) co_return std::unexpected(std::string("unreachable"));
    co_return it->second;
  }
  int count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }
  std::map<std::pair<Device, std::string>, DeviceReply> answers;
  std::vector<std::string> calls;
};

struct StoredEvent {
  std::string device, type;
  std::optional<std::string> cause;
};

class MemoryStore final : public CollectorStore {
 public:
  bool ready() override { return is_ready; }
  Status held() const { return before_call ? before_call() : Status{}; }
  Status insert_samples(std::string_view device, std::span<const VozedudozSample> s) override {
    PALOX_TRY(held());
    if (throw_on_samples) throw std::runtime_error(*throw_on_samples);
    if (fail_writes) return std::unexpected(*fail_writes);
    for (const auto& x : s) samples.push_back({std::string(device), x});
    return {};
  }
  Status insert_pings(std::string_view device, std::span<const PingSample> s) override {
    PALOX_TRY(held());
    if (fail_writes) return std::unexpected(*fail_writes);
    pings += s.size();
    return {};
  }
  Status insert_router_snapshots(const std::optional<std::string>&, std::string_view,
                                 std::span<const RouterSnapshotRow> rows) override {
    PALOX_TRY(held());
    if (fail_writes) return std::unexpected(*fail_writes);
    snapshots += rows.size();
    return {};
  }
  Status insert_router_metrics(std::string_view, std::span<const RouterMetricRow> rows) override {
    PALOX_TRY(held());
    if (fail_writes) return std::unexpected(*fail_writes);
    metrics += rows.size();
    return {};
  }
  Status insert_connection_event(std::string_view device, std::int64_t, std::string_view type,
                                 const std::optional<std::string>& cause) override {
    PALOX_TRY(held());
    if (fail_writes) return std::unexpected(*fail_writes);
    events.push_back({std::string(device), std::string(type), cause});
    return {};
  }
  Status insert_firmware_event(std::string_view, std::int64_t, std::string_view firmware,
                               std::string_view previous) override {
    PALOX_TRY(held());
    firmware_events.push_back(std::string(previous) + "->" + std::string(firmware));
    return {};
  }
  Result<std::optional<std::int64_t>> newest_sample_time(std::string_view) override {
    PALOX_TRY(held());
    return std::optional<std::int64_t>{};
  }
  Result<std::int64_t> aggregate_5min(std::string_view, std::int64_t from, std::int64_t to) override {
    rollups.push_back({"5min", from, to, samples.size()});
    return 1;
  }
  Result<std::int64_t> aggregate_hourly_telemetry(std::string_view, std::int64_t from, std::int64_t to) override {
    rollups.push_back({"hourly", from, to, samples.size()});
    return 1;
  }
  Status fill_hourly_p95(std::string_view, std::int64_t, std::int64_t) override { return {}; }
  Result<std::int64_t> aggregate_hourly_pings(std::string_view, std::int64_t, std::int64_t) override { return 0; }
  Status prune_router_metrics(std::int64_t) override { return {}; }
  Result<bool> insert_speed_test_result(std::string_view device, const database::SpeedTestResult& r) override {
    if (fail_writes) return std::unexpected(*fail_writes);
    for (const auto& [d, old] : speed_tests)
      if (d == device && r.router_test_id && old.router_test_id == r.router_test_id) return false;
    speed_tests.push_back({std::string(device), r});
    return true;
  }
  Status insert_weather_snapshot(std::string_view device, std::int64_t timestamp, std::string_view json) override {
    if (fail_writes) return std::unexpected(*fail_writes);
    weather.push_back({std::string(device), timestamp, std::string(json)});
    return {};
  }
  Result<std::optional<std::int64_t>> latest_obstruction_snapshot_time(std::string_view) override {
    PALOX_TRY(held());
    return newest_obstruction;
  }
  Status insert_obstruction_snapshot(const ObstructionSnapshotRow& row) override {
    PALOX_TRY(held());
    if (fail_writes) return std::unexpected(*fail_writes);
    obstruction.push_back(row);
    return {};
  }

  struct Rollup {
    std::string kind;
    std::int64_t from, to;
    std::size_t samples_stored;  // rows in the table when it ran
  };
  bool is_ready = true;
  std::optional<std::string> fail_writes;       // every insert answers this error
  std::function<Status()> before_call;           // runs first in each write (a lock, a record of the thread)
  std::optional<std::string> throw_on_samples;  // insert_samples throws this
  std::vector<std::pair<std::string, VozedudozSample>> samples;
  std::size_t pings = 0, snapshots = 0, metrics = 0;
  std::vector<StoredEvent> events;
  std::vector<std::string> firmware_events;
  std::vector<Rollup> rollups;
  std::vector<std::pair<std::string, database::SpeedTestResult>> speed_tests;
  struct Weather {
    std::string device;
    std::int64_t timestamp;
    std::string json;
  };
  std::vector<Weather> weather;
  std::optional<std::int64_t> newest_obstruction;
  std::vector<ObstructionSnapshotRow> obstruction;
};

class CountingPings final : public PingCycleRunner {
 public:
  void start(PingCycleJob job) override {
    ++started;
    last = std::move(job);
  }
  int started = 0;
  PingCycleJob last;
};

// A loop over the fakes, ticked by hand: each tick advances the clock by 100 ms first.
// Records what it is asked to show; `fail` makes showing fail with that text.
class FakeNotifier final : public shell::Notifier {
 public:
  Status notify(const std::string& title, const std::string& body) override {
    shown.push_back({title, body});
    if (fail) return std::unexpected(*fail);
    return {};
  }
  std::vector<Notification> shown;
  std::optional<std::string> fail;
};

struct LoopHarness {
  LoopHarness(CollectorState& state, glance::GlanceState& glance, CollectorStore* other_store = nullptr,
              StoreWorker* worker = nullptr)
      : loop(deps(state, glance, other_store ? *other_store : store, worker)) {}

  LoopDeps deps(CollectorState& state, glance::GlanceState& glance, CollectorStore& used_store, StoreWorker* worker) {
    LoopDeps d{state, glance, clock, devices, used_store, pings, [this](std::string_view l) {
                 std::lock_guard lock(log_mutex);
                 log += l;
                 log += '\n';
               }};
    d.store_worker = worker;
    d.notifier = notifier;
    d.notifications = &notifications;
    d.fetch_weather = [this](double lat, double lon, const std::string& key) -> Result<std::string> {
      if (!weather) return std::unexpected(std::string("no weather service"));
      return weather(lat, lon, key);
    };
    return d;
  }

  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      clock.advance(std::chrono::milliseconds(100));
      run_tick();
    }
  }
  // Moves the clock to the loop's next deadline, plus a wake-up latency, and ticks there.
  void tick_at_deadline(std::chrono::milliseconds late = {}) {
    const auto ahead = std::chrono::ceil<std::chrono::milliseconds>(loop.next_deadline() - clock.now());
    clock.advance(std::max(ahead, std::chrono::milliseconds(0)) + late);
    run_tick();
  }
  void run_tick() {
    asio::co_spawn(ctx, loop.tick(), asio::detached);
    ctx.run();
    ctx.restart();
  }
  void ticks_for(std::chrono::milliseconds d) { tick(static_cast<int>(d.count() / 100)); }

  FakeClock clock;
  FakeDevices devices;
  MemoryStore store;
  CountingPings pings;
  std::mutex log_mutex;  // a store worker's thread logs too
  std::string log;  // every line with a line feed after it
  std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
  ThresholdNotifications notifications;
  WeatherFetch weather;  // none: every weather request fails
  asio::io_context ctx{1};
  CollectorLoop loop;
};

// One step's ground without a loop: the fakes, a context over them and ticks at the clock.
struct StepHarness {
  StepHarness()
      : deps{state, glance, clock, devices, store, pings, [this](std::string_view l) {
               log += l;
               log += '\n';
             }},
        context{deps, std::make_shared<LoopBuffers>(), worker} {}

  // Runs the step at the clock's instant if it is due there; answers whether it ran.
  bool run(LoopStep& step, bool flush_now = false) {
    const Tick tick{clock.now(), flush_now};
    if (!step.due(tick)) return false;
    if (!step.waits()) {
      step.run(tick);
      return true;
    }
    asio::co_spawn(ctx, step.run_async(tick), asio::detached);
    ctx.run();
    ctx.restart();
    return true;
  }

  CollectorState state;
  glance::GlanceState glance;
  FakeClock clock;
  FakeDevices devices;
  MemoryStore store;
  CountingPings pings;
  std::string log;  // every line with a line feed after it
  InlineStoreWorker worker;
  LoopDeps deps;
  StepContext context;
  asio::io_context ctx{1};
};

}  // namespace palox::collector::testing
