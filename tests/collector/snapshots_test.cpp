// The loop's slow jobs over simulated time: ping cycles, weather snapshots against a local
// fake weather service, roll-ups, and the daily obstruction snapshot.
#include "test_paths.h"
#include <gtest/gtest.h>
#include <httplib.h>
#include <zstd.h>

#include <cstring>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "collector/fakes.h"
#include "collector/obstruction_map.h"
#include "online/weather/weather_client.h"

namespace palox::collector {
namespace {

using namespace std::chrono_literals;

// Supplies both the device id under which rows are stored and the obstructed fraction that the
// snapshot test expects in its row.
const char* kObstructedStatus = R"({"dishGetStatus":{"deviceInfo":{"id":"ut-1"},"popPingLatencyMs":30,
  "obstructionStats":{"fractionObstructed":0.0125}}})";

// A real HTTP server on the loopback address that answers the weather path with a fixed text,
// counts the requests and keeps the last request target. It runs on its own thread, so the loop
// under test goes through the actual client code.
class LocalWeatherService {
 public:
  LocalWeatherService() {
    server_.Get("/data/2.5/weather", [this](const httplib::Request& req, httplib::Response& res) {
      ++requests;
      last_target = req.target;
      res.set_content(R"({"weather":[{"main":"Rain"}]})", "application/json");
    });
    // Binding comes before the thread starts, so the port chosen by the system is known by the
    // time fetch() puts it into the address.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LocalWeatherService() {
    // stop() makes the listening call return; without it the join would wait forever.
    server_.stop();
    thread_.join();
  }
  // The returned function holds its own copy of the settings, but the address in them leads to
  // this server, so the service has to outlive the loop that calls it.
  WeatherFetch fetch() const {
    weather::WeatherSettings settings{"http://127.0.0.1:" + std::to_string(port_), std::chrono::seconds(5)};
    return [settings](double lat, double lon, const std::string& key) {
      return weather::fetch_current_weather(lat, lon, key, settings);
    };
  }
  std::atomic<int> requests{0};
  std::string last_target;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// A cycle that ends at once with one successful row per target.
class InstantPings final : public PingCycleRunner {
 public:
  void start(PingCycleJob job) override {
    ++started;
    // The buffer is shared with the loop, so rows are added under its mutex, as the real cycle's
    // contract demands of a runner.
    std::lock_guard lock(job.buffer->mutex);
    for (const auto& t : job.targets) job.buffer->samples.push_back({0, t.address, t.key, true, {}, {}, {}, 10.0});
    // Lowering the flag marks the cycle as ended before start() returns.
    job.in_flight->store(false);
  }
  int started = 0;
};

// Takes the recorded answer out of the fixture file and turns it back into text, the form in which
// the fake devices hold their replies. A missing file makes the parse throw, which fails the test.
std::string fixture_obstruction_answer() {
  std::ifstream in(std::string(PALOX_SOURCE_DIR) + "/tools/fake-terminal/fixtures/dish.json");
  auto fixture = nlohmann::json::parse(in);
  return fixture["commands"]["dish_get_obstruction_map"]["answer"].dump();
}

TEST(LoopSchedule, AnHourOfPingsWeatherAndRollUps) {
  LocalWeatherService service;
  CollectorState state;
  glance::GlanceState glance;
  testing::MemoryStore store;
  InstantPings pings;
  testing::FakeClock clock;
  testing::FakeDevices devices;
  devices.answers[{Device::Dish, "get_status"}] = std::string(kObstructedStatus);
  std::string log;
  LoopDeps deps{state, glance, clock, devices, store, pings, [&log](std::string_view l) { log += std::string(l) + "\n"; }};
  deps.fetch_weather = service.fetch();
  CollectorLoop loop(std::move(deps));
  asio::io_context ctx(1);
  state.ping_targets.set({{"a", "127.0.0.1", std::nullopt, std::nullopt}});
  state.weather_api_key.set("key");
  state.manual_position.set({51.5074, -0.1278});
  // 36,000 steps of 100 ms make one simulated hour.
  for (int i = 0; i < 36'000; ++i) {
    clock.advance(100ms);
    // Each tick runs to its end before the clock moves again. A context that has run out of work
    // is stopped, and without restart() the next run() would return at once.
    asio::co_spawn(ctx, loop.tick(), asio::detached);
    ctx.run();
    ctx.restart();
  }
  EXPECT_EQ(pings.started, 60);
  EXPECT_EQ(store.pings, 60u);
  // One request per half hour gives two in the hour, and the stored rows must lie exactly
  // 1,800,000 ms apart.
  ASSERT_EQ(service.requests.load(), 2);
  EXPECT_EQ(service.last_target, "/data/2.5/weather?lat=51.5074&lon=-0.1278&appid=key&units=metric");
  ASSERT_EQ(store.weather.size(), 2u);
  EXPECT_EQ(store.weather[0].device, "ut-1");
  EXPECT_EQ(store.weather[0].json, R"({"weather":[{"main":"Rain"}]})");
  EXPECT_EQ(store.weather[1].timestamp - store.weather[0].timestamp, 1'800'000);
  // 60 / 5 = 12 five-minute roll-ups and one hourly roll-up fall into the hour.
  int five = 0, hourly = 0;
  for (const auto& r : store.rollups) (r.kind == "5min" ? five : hourly)++;
  EXPECT_EQ(five, 12);
  EXPECT_EQ(hourly, 1);
  const std::string announced = "[Collector] Background weather polling active\n";
  ASSERT_NE(log.find(announced), std::string::npos);
  // Searching on from just behind the first match proves that the line is logged once and not at
  // every fetch.
  EXPECT_EQ(log.find(announced, log.find(announced) + 1), std::string::npos);
}

TEST(WeatherSnapshot, NeedsAKeyAndAWholePosition) {
  struct Case {
    const char* name;
    std::optional<std::string> key;
    ManualPosition manual;
    GpsFix fix;
    bool fetch_fails;
    std::size_t rows;
    // Does double duty: it is the device expected in the row, and "ut-1" also makes the loop below
    // install a dish answer. With "unknown" the dish stays silent.
    const char* device;
  };
  const Case cases[] = {
      {"no key", std::nullopt, {1, 2}, {}, false, 0, "ut-1"},
      {"no position", "k", {}, {}, false, 0, "ut-1"},
      {"only a latitude", "k", {1, std::nullopt}, {}, false, 0, "ut-1"},
      {"external fix", "k", {}, {1, 2, std::nullopt}, false, 1, "ut-1"},
      {"before a terminal is known", "k", {1, 2}, {}, false, 1, "unknown"},
      {"service failure", "k", {1, 2}, {}, true, 0, "ut-1"},
  };
  for (const auto& c : cases) {
    CollectorState state;
    glance::GlanceState glance;
    testing::LoopHarness h{state, glance};
    if (std::string(c.device) == "ut-1")
      h.devices.answers[{Device::Dish, "get_status"}] = std::string(kObstructedStatus);
    state.weather_api_key.set(c.key);
    state.manual_position.set(c.manual);
    state.external_fix.set(c.fix);
    state.gps_failures = 5;  // the dish is not asked for its position
    int calls = 0;
    h.weather = [&](double, double, const std::string&) -> Result<std::string> {
      ++calls;
      if (c.fetch_fails) return std::unexpected(std::string("API error: 500"));
      return std::string("{}");
    };
    // Half an hour is one weather interval, enough for a single fetch.
    h.ticks_for(1'800'000ms);
    EXPECT_EQ(h.store.weather.size(), c.rows) << c.name;
    if (c.rows) {
      EXPECT_EQ(h.store.weather[0].device, c.device) << c.name;
    }
    // A fetch is expected with a key and either a stored row or a scripted failure. For the
    // service failure that is 0 + 1 > 0, so one call; without a position it is 0 + 0, so none,
    // even though the key is set.
    EXPECT_EQ(calls, c.key && c.rows + c.fetch_fails > 0 ? 1 : 0) << c.name;
    if (c.fetch_fails) {
      EXPECT_NE(h.log.find("[Collector] Weather fetch failed: API error: 500\n"), std::string::npos);
    }
  }
}

TEST(ObstructionSnapshot, DueADayAfterTheStoredOneAndDecompressesToTheMap) {
  CollectorState state;
  glance::GlanceState glance;
  testing::LoopHarness h{state, glance};
  h.devices.answers[{Device::Dish, "get_status"}] = std::string(kObstructedStatus);
  h.devices.answers[{Device::Dish, "dish_get_obstruction_map"}] = fixture_obstruction_answer();
  // Stored 23 h 59 min ago: the next one falls due a minute after the start.
  h.store.newest_obstruction = h.clock.now_ms() - (86'400'000 - 60'000);
  // The snapshot falls due at 60 s. The run stops at 59 s, just short of it, and the next two
  // seconds cross it.
  h.ticks_for(59'000ms);
  EXPECT_TRUE(h.store.obstruction.empty());
  h.ticks_for(2000ms);
  ASSERT_EQ(h.store.obstruction.size(), 1u);
  const ObstructionSnapshotRow& row = h.store.obstruction[0];
  EXPECT_EQ(row.device_id, "ut-1");
  EXPECT_EQ(row.num_rows, 2);
  EXPECT_EQ(row.num_cols, 3);
  // This value matches the fraction in the status answer above.
  EXPECT_EQ(row.fraction_obstructed, 0.0125);
  EXPECT_EQ(row.min_elevation_deg, 25);
  EXPECT_EQ(row.max_theta_deg, 65);
  // The compressed frame records its original size, which sizes the output buffer. The map has 2 ×
  // 3 cells of 4 bytes, hence 24.
  std::string raw(ZSTD_getFrameContentSize(row.snr_data.data(), row.snr_data.size()), '\0');
  ASSERT_EQ(ZSTD_decompress(raw.data(), raw.size(), row.snr_data.data(), row.snr_data.size()), 24u);
  const float want[] = {-1, 1, 0.5, 1, -1, 0};
  for (int i = 0; i < 6; ++i) {
    float got;
    // The bytes are copied into a float because a character buffer gives no guarantee of float
    // alignment.
    std::memcpy(&got, raw.data() + 4 * i, 4);  // little-endian host
    EXPECT_EQ(got, want[i]) << i;
  }
  EXPECT_NE(h.log.find("[Collector] Obstruction snapshot captured ("), std::string::npos);
  h.ticks_for(600'000ms);
  EXPECT_EQ(h.devices.count("dish dish_get_obstruction_map"), 1);  // the next one is a day later
}

TEST(ObstructionSnapshot, AFailingSnapshotRetriesOnItsOwnBackOff) {
  CollectorState state;
  glance::GlanceState glance;
  testing::LoopHarness h{state, glance};
  h.devices.answers[{Device::Dish, "get_status"}] = std::string(kObstructedStatus);
  // Ten values for a 3 × 3 map: the answer arrives and parses, but the length check rejects it, so
  // this is a failure after a successful request.
  h.devices.answers[{Device::Dish, "dish_get_obstruction_map"}] =
      std::string(R"({"dishGetObstructionMap":{"numRows":3,"numCols":3,"snr":[1,2,3,4,5,6,7,8,9,10]}})");
  h.store.newest_obstruction = h.clock.now_ms() - (86'400'000 - 60'000);
  h.ticks_for(600'000ms);
  // Tries at 60 s, then 60, 120 and 240 s later: not at every tick.
  EXPECT_EQ(h.devices.count("dish dish_get_obstruction_map"), 4);
  const std::string line = "[Collector] Obstruction snapshot skipped: SNR array length 10 != 3\u00d73 = 9\n";
  int lines = 0;
  for (auto pos = h.log.find(line); pos != std::string::npos; pos = h.log.find(line, pos + 1)) ++lines;
  // Each of the four tries logs its own line; the failures are not merged into one.
  EXPECT_EQ(lines, 4);
  EXPECT_TRUE(h.store.obstruction.empty());
}

TEST(ObstructionMapReader, SkipTexts) {
  // The empty array would pass a pure length check, since 0 = 0 × 0, so it needs a text of its
  // own.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"numRows":1,"numCols":1})", "missing snr array"},
      {R"({"snr":[],"numRows":0,"numCols":0})", "empty SNR data"},
      {R"({"snr":[1,2],"numRows":1,"numCols":3})", "SNR array length 2 != 1\u00d73 = 3"},
  };
  for (const auto& [text, want] : cases) {
    auto map = read_obstruction_map(nlohmann::json::parse(text));
    ASSERT_FALSE(map) << text;
    EXPECT_EQ(map.error(), want);
  }
  // Keys in snake case are read as well, and entries that are not numbers become -1 instead of
  // failing the map. Dropping them would shift the later cells.
  auto map = read_obstruction_map(nlohmann::json::parse(R"({"snr":[null,"x",2.5],"num_rows":1,"num_cols":3})"));
  ASSERT_TRUE(map);
  float values[3];
  // Three cells of 4 bytes. The reader's blob is still uncompressed, unlike the data in a stored
  // row.
  std::memcpy(values, map->snr_blob.data(), 12);
  EXPECT_EQ(values[0], -1.0f);
  EXPECT_EQ(values[1], -1.0f);
  EXPECT_EQ(values[2], 2.5f);
}

}  // namespace
}  // namespace palox::collector
