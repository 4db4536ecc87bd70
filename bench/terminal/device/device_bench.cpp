// The cost of the device request path and of the collector's polls, each against a raw
// grpc++ completion-queue client (raw_client.h) measured in the same run, both talking to
// the fake terminal in its own process (so its CPU is not counted here).
//   device_bench [--requests N] [--seconds S] [--cadence S]
// Prints per request (wall and CPU) and per poll (CPU), each with its baseline and the ratio,
// and the polls the collector makes in an uninterrupted run against the count the wall clock
// allows at a one-second interval.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "common/collector_run.h"
#include "shell/commands/dispatcher.h"
#include "raw_client.h"
#include "terminal/starlink/device_api.h"
#include "terminal/starlink/device_settings.h"
#include "terminal/starlink/starlink_commands.h"
#include "test_paths.h"

#define PALOX_FAKE_TERMINAL_BIN (std::string(PALOX_BINARY_DIR) + "/fake-terminal")

namespace palox::bench {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

double cpu_seconds() { return process_cpu_seconds(); }

struct Cost {
  double wall_us = 0, cpu_us = 0;
};

template <class F>
Cost measure(int n, F&& one) {
  const auto wall0 = Clock::now();
  const double cpu0 = cpu_seconds();
  for (int i = 0; i < n; ++i) one();
  const double cpu = cpu_seconds() - cpu0;
  const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
  return {wall / n * 1e6, cpu / n * 1e6};
}

// A dish fixture whose history ring is as long as a real dish's (900 seconds).
std::filesystem::path write_fixtures(const std::filesystem::path& dir) {
  const std::string source = std::string(PALOX_SOURCE_DIR) + "/tools/fake-terminal/fixtures/";
  std::ifstream in(source + "dish.json");
  Json dish = Json::parse(in);
  Json& history = dish["commands"]["get_history"]["answer"]["dishGetHistory"];
  for (const char* key : {"popPingDropRate", "popPingLatencyMs", "downlinkThroughputBps", "uplinkThroughputBps",
                          "powerIn"}) {
    Json values = Json::array();
    for (int i = 0; i < 900; ++i) values.push_back(1.5 * (i % 97) + 0.25);
    history[key] = std::move(values);
  }
  history["current"] = "123456";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "dish.json") << dish.dump();
  std::filesystem::copy_file(source + "router.json", dir / "router.json",
                             std::filesystem::copy_options::overwrite_existing);
  return dir;
}


void print(const char* what, const Cost& palox, const Cost& raw, bool with_wall) {
  if (with_wall)
    std::printf("%-34s wall %8.1f us (raw %8.1f us, ratio %.2f)   cpu %8.1f us (raw %8.1f us, ratio %.2f)\n", what,
                palox.wall_us, raw.wall_us, palox.wall_us / raw.wall_us, palox.cpu_us, raw.cpu_us,
                palox.cpu_us / raw.cpu_us);
  else
    std::printf("%-34s cpu %8.1f us (raw %8.1f us, ratio %.2f)\n", what, palox.cpu_us, raw.cpu_us,
                palox.cpu_us / raw.cpu_us);
}

// The dish_request command as palox-cmd and the page send it: through the dispatcher and its runtime.
commands::CommandResult dispatch_dish_request(commands::Dispatcher& dispatcher) {
  std::promise<commands::CommandResult> answer;
  auto future = answer.get_future();
  commands::InvokeRequest request;
  request.command = "dish_request";
  request.payload = commands::Json{{"command", "get_status"}};
  request.resolve = [&answer](commands::CommandResult r) { answer.set_value(std::move(r)); };
  if (!dispatcher.dispatch(request)) return std::unexpected(std::string("not dispatched"));
  return future.get();
}

// The same four requests at the same rate from the raw client, decoding the same fields.
std::pair<double, int> raw_polls(RawClient& dish, RawClient& router, int polls) {
  const auto start = Clock::now();
  const double cpu0 = cpu_seconds();
  for (int i = 0; i < polls; ++i) {
    double sum = dish.request("get_status") + dish.request("get_history") + dish.request("get_location") +
                 router.request("get_status");
    if (sum < 0) std::fprintf(stderr, "raw poll failed\n");
    std::this_thread::sleep_until(start + std::chrono::seconds(i + 1));
  }
  return {cpu_seconds() - cpu0, polls};
}

struct PollCosts {
  Cost collector, raw;
  double median_ratio = 0;  // of the slice pairs, steadier than the totals on a noisy machine
  int pairs = 0;
};

// CPU per poll of each, in alternating slices of about two seconds after a warm-up slice; the
// order within a pair alternates too, so neither side always runs right after the other.
PollCosts polls_in_turns(RawClient& dish, RawClient& router, int seconds) {
  CollectorRun collector;
  collector.run_for(std::chrono::milliseconds(2500));  // the first poll seeds from the history
  double raw_cpu = 0, loop_cpu = 0;
  int raw_n = 0, loop_n = 0;
  std::vector<double> ratios;
  for (int done = 0; done < seconds; done += 2) {
    std::pair<double, int> r, l;
    if (ratios.size() % 2 == 0) {
      r = raw_polls(dish, router, 2);
      l = collector.run_for(std::chrono::milliseconds(2000));
    } else {
      l = collector.run_for(std::chrono::milliseconds(2000));
      r = raw_polls(dish, router, 2);
    }
    raw_cpu += r.first;
    raw_n += r.second;
    loop_cpu += l.first;
    loop_n += l.second;
    if (r.second > 0 && l.second > 0 && r.first > 0) ratios.push_back((l.first / l.second) / (r.first / r.second));
  }
  if (collector.samples() == 0) std::fprintf(stderr, "the collector stored no sample\n");
  PollCosts costs{Cost{0, loop_cpu / std::max(loop_n, 1) * 1e6}, Cost{0, raw_cpu / std::max(raw_n, 1) * 1e6}};
  if (!ratios.empty()) {
    std::sort(ratios.begin(), ratios.end());
    const std::size_t mid = ratios.size() / 2;
    costs.median_ratio = ratios.size() % 2 == 1 ? ratios[mid] : (ratios[mid - 1] + ratios[mid]) / 2;
    costs.pairs = static_cast<int>(ratios.size());
  }
  return costs;
}

// Polls of an uninterrupted run of `seconds` at a one-second interval: the first comes one
// interval after the start, so exactly `seconds` fit (half a second of slack at the end).
void cadence(int seconds) {
  CollectorRun collector;
  const auto [cpu, polls] = collector.run_for(std::chrono::seconds(seconds) + std::chrono::milliseconds(500));
  const int off = std::abs(polls - seconds);
  std::printf("%-34s %d polls in %d s (expected %d from the wall clock, off by %d: %s)\n",
              "collector cadence at 1 s", polls, seconds, seconds, off, off <= 1 ? "met" : "MISSED");
}

int run(int requests, int seconds, int cadence_seconds) {
  const auto dir = std::filesystem::temp_directory_path() / ("device-bench-" + std::to_string(getpid()));
  FakeTerminalProcess fake;
  const auto fixtures = write_fixtures(dir);
  if (!start_fake_terminal(PALOX_FAKE_TERMINAL_BIN, (fixtures / "dish.json").string(), (fixtures / "router.json").string(), fake)) {
    std::fprintf(stderr, "the fake terminal did not start (%s)\n", PALOX_FAKE_TERMINAL_BIN.c_str());
    return 1;
  }
  starlink::set_dish_address_override("http://" + fake.dish);
  starlink::set_router_address_override("http://" + fake.router);
  starlink::reset_all_device_channels();

  RawClient raw_dish(std::string(starlink::carried_descriptor_set(starlink::DeviceSlot::Dish)), fake.dish);
  RawClient raw_router(std::string(starlink::carried_descriptor_set(starlink::DeviceSlot::Router)), fake.router);
  commands::AsyncRuntime runtime;
  commands::Services services;
  services.runtime = &runtime;
  commands::CommandRegistry registry;
  starlink::register_starlink_commands(registry, services);
  commands::Dispatcher dispatcher(registry, runtime);

  // Warm channels on both sides.
  for (int i = 0; i < 20; ++i) {
    if (raw_dish.request("get_status") < 0 || !dispatch_dish_request(dispatcher)) {
      std::fprintf(stderr, "warm-up request failed\n");
      return 1;
    }
  }
  if (std::getenv("DEVICE_BENCH_ONLY") != nullptr) {  // for a profiler: one path alone
    const std::string only = std::getenv("DEVICE_BENCH_ONLY");
    if (only == "collector") {
      CollectorRun loop;
      loop.run_for(std::chrono::seconds(seconds));
      return 0;
    }
    if (only == "raw-poll") return raw_polls(raw_dish, raw_router, seconds).second > 0 ? 0 : 1;
    for (int i = 0; i < requests; ++i) {
      if (only == "raw") raw_dish.request("get_status");
      else if (only == "direct") (void)starlink::request_device(starlink::DeviceSlot::Dish, "get_status");
      else (void)dispatch_dish_request(dispatcher);
    }
    return 0;
  }
  std::printf("one get_status request, %d of each, alternating rounds of 10\n", requests);
  Cost raw{}, direct{}, dispatched{};
  const int rounds = std::max(1, requests / 10);
  for (int r = 0; r < rounds; ++r) {
    auto add = [](Cost& total, Cost c) {
      total.wall_us += c.wall_us;
      total.cpu_us += c.cpu_us;
    };
    add(raw, measure(10, [&] { raw_dish.request("get_status"); }));
    add(direct, measure(10, [] { (void)starlink::request_device(starlink::DeviceSlot::Dish, "get_status"); }));
    add(dispatched, measure(10, [&] { (void)dispatch_dish_request(dispatcher); }));
  }
  for (Cost* c : {&raw, &direct, &dispatched}) {
    c->wall_us /= rounds;
    c->cpu_us /= rounds;
  }
  print("request_device (JSON answer)", direct, raw, true);
  print("dish_request via the dispatcher", dispatched, raw, true);

  std::printf("collector polls for %d s each, in turns (4 requests per poll)\n", seconds);
  const PollCosts polls = polls_in_turns(raw_dish, raw_router, seconds);
  print("collector CPU per poll", polls.collector, polls.raw, false);
  std::printf("%-34s ratio %.2f over %d pairs of slices (goal <= 1.15: %s)\n", "  median of the paired slices",
              polls.median_ratio, polls.pairs, polls.median_ratio <= 1.15 ? "met" : "MISSED");
  cadence(cadence_seconds);
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace palox::bench

int main(int argc, char** argv) {
  int requests = 1000, seconds = 20, cadence_seconds = 60;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--requests") requests = std::atoi(argv[i + 1]);
    else if (flag == "--seconds") seconds = std::atoi(argv[i + 1]);
    else if (flag == "--cadence") cadence_seconds = std::atoi(argv[i + 1]);
  }
  return palox::bench::run(std::max(requests, 10), std::max(seconds, 1), std::max(cadence_seconds, 1));
}
