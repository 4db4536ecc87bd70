// CPU cost of the collector loop per simulated hour at the default intervals against a
// fake dish, and of one telemetry flush of 60 samples into a database file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "collector/database_store.h"
#include "collector/fakes.h"
#include "store/database/database.h"

namespace palox::collector {
namespace {

// Three separate costs are measured: a whole simulated hour of the loop, a single tick, and a
// batch insert into a real database file. The first two run on the test harness with canned device
// replies or none, so no network or disk time of a device enters them. The insert uses the
// program's own store class instead.
const char* kStatus = R"({"dishGetStatus":{"deviceInfo":{"id":"ut-bench","softwareVersion":"A"},
  "downlinkThroughputBps":187654320.5,"uplinkThroughputBps":14328765.25,"popPingLatencyMs":27.5,
  "popPingDropRate":0.004,"gpsStats":{"gpsSats":14},"obstructionStats":{"fractionObstructed":0.0125}}})";

void BM_LoopSimulatedHour(benchmark::State& bench) {
  for (auto _ : bench) {
    // State and harness are made anew for each hour, so samples gathered in one pass do not weigh
    // on the next; their construction is timed too.
    CollectorState state;
    glance::GlanceState glance;
    testing::LoopHarness h(state, glance);
    h.devices.answers[{Device::Dish, "get_status"}] = std::string(kStatus);
    h.devices.answers[{Device::Dish, "get_history"}] = std::string(R"({"dishGetHistory":{"powerIn":[40],"current":1}})");
    h.devices.answers[{Device::Router, "get_status"}] = std::string(R"({"wifiGetStatus":{"pingLatencyMs":12}})");
    h.ticks_for(std::chrono::hours(1));
    benchmark::DoNotOptimize(h.store.samples.size());
  }
  // A written-in figure, not a count: 3600 s in 36000 ticks means one per 100 ms, so it must
  // follow any change of the tick length.
  bench.counters["ticks"] = 36000;
}
BENCHMARK(BM_LoopSimulatedHour)->Unit(benchmark::kMillisecond);

void BM_IdleTicks(benchmark::State& bench) {
  CollectorState state;
  glance::GlanceState glance;
  testing::LoopHarness h(state, glance);
  state.poll_interval_ms = 5000;
  // The same harness serves all iterations, so the loop's state carries over from tick to tick.
  for (auto _ : bench) h.tick();  // mostly ticks with nothing due
}
BENCHMARK(BM_IdleTicks);

void BM_Flush60Samples(benchmark::State& bench) {
  const auto dir = std::filesystem::temp_directory_path() / ("collector-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto db = database::Database::open_file(dir / "palox.db", [](std::string_view) {});
  if (!db) {
    bench.SkipWithError(db.error().c_str());
    return;
  }
  DatabaseStore store(*db);
  std::vector<VozedudozSample> samples(60);
  std::int64_t t = 1'700'000'000'000;
  for (auto _ : bench) {
    for (auto& s : samples) {
      // The time runs on across batches, so no timestamp repeats: the first batch ends at
      // 1'700'000'060'000 and the next begins a second later.
      s.timestamp = t += 1000;
      s.download = 187.6;
      s.upload = 14.3;
      s.latency = 27.5;
      s.drop_rate = 0.4;
      s.satellites = 14;
      s.obstruction = 1.25;
    }
    benchmark::DoNotOptimize(store.insert_samples("ut-bench", samples));
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Flush60Samples)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace palox::collector

BENCHMARK_MAIN();
