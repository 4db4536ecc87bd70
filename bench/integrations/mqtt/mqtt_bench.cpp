// What the MQTT bridge costs beside the collector: the CPU of building one state message (every
// interval) and of one set of discovery configs (on each connect), each as a ratio to the CPU of
// reading the fixture's dish status into the poll's figures, which every poll does. Timed in one
// run, on the process's CPU clock. Argument: rounds (default 20000).
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "collector/poll_figures.h"
#include "integrations/mqtt/discovery.h"
#include "test_paths.h"

namespace {

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <class Fn>
double per_round(int rounds, Fn&& fn) {
  fn();  // warm
  const double start = cpu_seconds();
  for (int i = 0; i < rounds; ++i) fn();
  return (cpu_seconds() - start) / rounds;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace palox;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
  std::ifstream in(std::string(PALOX_SOURCE_DIR) + "/tools/fake-terminal/fixtures/dish.json");
  std::stringstream text;
  text << in.rdbuf();
  const auto status = nlohmann::json::parse(text.str())["commands"]["get_status"]["answer"]["dishGetStatus"];

  collector::DishFigures dish;
  const double poll = per_round(rounds, [&] { dish = collector::read_dish_figures(status); });

  mqtt::TerminalFigures f;
  f.terminal_id = dish.id;
  f.model = dish.hardware_version;
  f.software_version = dish.software_version;
  f.connected = true;
  f.state = dish.state;
  if (dish.pop_latency_seconds) f.latency_ms = *dish.pop_latency_seconds * 1000;
  if (dish.downlink_bps) f.download_mbps = *dish.downlink_bps / 1e6;
  if (dish.uplink_bps) f.upload_mbps = *dish.uplink_bps / 1e6;
  f.alerts = dish.alerts;
  const mqtt::Topics topics{"homeassistant", "0123456789abcdef"};
  std::size_t bytes = 0;
  const double state = per_round(rounds, [&] { bytes += mqtt::state_message(topics, f).payload.size(); });
  const double configs = per_round(std::max(1, rounds / 10), [&] { bytes += mqtt::discovery_configs(topics, f).size(); });

  std::printf("one poll's status reading (baseline): %.2f us\n", poll * 1e6);
  std::printf("mqtt state message / poll reading:    %.3f\n", state / poll);
  std::printf("mqtt discovery configs / poll reading: %.3f\n", configs / poll);
  std::printf("mqtt state per poll, one message every 10 polls:       %.4f\n", state / poll / 10);
  return bytes == 0;
}
