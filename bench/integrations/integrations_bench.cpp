// CPU of the collector per poll with the metrics endpoint scraped every second and the MQTT
// bridge on, against both off, and one scrape's CPU against one poll's, as ratios measured in
// the same run.
//   integrations_bench [--seconds=60]
// The collector polls the fake terminal (in a process of its own, so its CPU is not counted)
// through the program's own device path at a one-second interval, in alternating two-second
// slices with the endpoint scraped and without. The scrapes are real HTTP requests to the
// endpoint's server on loopback; the client's own CPU is measured on its thread and left out.
// The MQTT bridge is the program's own, with libmosquitto, connected for the whole run to a
// local Mosquitto (its CPU is not counted) at the default state interval. Its thread's CPU is
// taken out of every slice and counted in "on" at its rate over the whole run: a state every
// ten seconds would fall in some slices and not others.
// Every figure is the CPU of work as it happens in the program, once a second on caches gone
// cold meanwhile; the same work done back to back costs a small part of it.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "app/live_figures.h"
#include "common/collector_run.h"
#include "integrations/local_broker.h"
#include "integrations/metrics/metrics_server.h"
#include "integrations/mqtt/mqtt_bridge.h"
#include "support/thread_cpu.h"
#include "terminal/starlink/device_api.h"
#include "terminal/starlink/device_settings.h"
#include "test_paths.h"

namespace palox::bench {
namespace {

double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Slice {
  double cpu = 0;       // the process's, less the scrape client's and the MQTT bridge's thread
  double bridge = 0;    // the MQTT bridge's thread
  double endpoint = 0;  // the endpoint's threads
  int polls = 0, scrapes = 0;
};

// The program's MQTT bridge publishing the collector's last poll to a local broker.
struct Mqtt {
  std::unique_ptr<LocalBroker> broker;
  std::unique_ptr<mqtt::MqttBridge> bridge;
  int thread = -1;  // the bridge's thread id
  std::string missing;
};

Mqtt start_mqtt(CollectorRun& collector) {
  Mqtt m;
  m.broker = start_local_broker(m.missing);
  if (!m.broker) return m;
  mqtt::BridgeDeps deps;
  deps.client_node = "bench";
  // As the program reads the last poll (mqtt_figures_of_last_poll), from this collector's state.
  deps.figures = [&collector, known = std::make_shared<mqtt::TerminalFigures>()] {
    if (const auto snap = collector.state().figures.snapshot()) *known = app::mqtt_figures_from(*snap, *known);
    return known->terminal_id.empty() ? std::nullopt : std::optional(*known);
  };
  deps.log = [](const std::string& line) {
    if (line.find("Connected") == std::string::npos) std::fprintf(stderr, "integrations_bench: %s\n", line.c_str());
  };
  const auto before = thread_cpu();
  const std::string own_name = before.contains(gettid()) ? before.at(gettid()).name : std::string();
  m.bridge = std::make_unique<mqtt::MqttBridge>(std::move(deps));
  // The thread it started, unnamed as the program's own are (the device library names its own).
  for (const auto& [tid, t] : thread_cpu())
    if (!before.contains(tid) && t.name == own_name) m.thread = tid;
  mqtt::MqttSettings settings;
  settings.enabled = true;
  settings.broker = "mqtt://127.0.0.1:" + std::to_string(m.broker->port);
  m.bridge->apply(settings, false);
  return m;
}

double mean(const std::vector<double>& v) {
  double sum = 0;
  for (const double x : v) sum += x;
  return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

// The standard error of the mean of `v`.
double standard_error(const std::vector<double>& v) {
  if (v.size() < 2) return 0;
  const double m = mean(v);
  double squares = 0;
  for (const double x : v) squares += (x - m) * (x - m);
  return std::sqrt(squares / static_cast<double>(v.size() - 1) / static_cast<double>(v.size()));
}

int run(int seconds) {
  FakeTerminalProcess fake;
  const std::string fixtures = std::string(PALOX_SOURCE_DIR) + "/tools/fake-terminal/fixtures/";
  if (!start_fake_terminal(std::string(PALOX_BINARY_DIR) + "/fake-terminal", fixtures + "dish.json", fixtures + "router.json", fake)) {
    std::fprintf(stderr, "integrations_bench: the fake terminal did not start\n");
    return 1;
  }
  starlink::set_dish_address_override("http://" + fake.dish);
  starlink::set_router_address_override("http://" + fake.router);
  starlink::reset_all_device_channels();
  CollectorRun collector;
  collector.run_for(std::chrono::milliseconds(2500));  // the first poll seeds from the history
  // The endpoint's threads are those that start from here on without a name of their own
  // (the device library names its threads), other than the bridge's.
  const auto before_tools = thread_cpu();
  const int self = static_cast<int>(gettid());
  metrics::MetricsServer server;
  auto port = server.start({{"127.0.0.1", 0, true}, std::nullopt, [&collector] { return collector.state().figures.snapshot(); }});
  if (!port) {
    std::fprintf(stderr, "integrations_bench: the endpoint cannot listen: %s\n", port.error().c_str());
    return 1;
  }
  httplib::Client client("127.0.0.1", *port);
  client.set_keep_alive(true);
  (void)client.Get("/metrics");  // the connection and the endpoint's threads, made once
  Mqtt mqtt = start_mqtt(collector);
  // Connected, its configs and first state out, before anything is measured.
  for (int i = 0; i < 10 && mqtt.bridge && mqtt.bridge->status().states_published == 0; ++i)
    collector.run_for(std::chrono::milliseconds(500));
  const std::uint64_t states0 = mqtt.bridge ? mqtt.bridge->status().states_published : 0;
  const std::string own_name = before_tools.contains(self) ? before_tools.at(self).name : std::string();
  const auto is_bridge = [&mqtt](int tid, const ThreadCpu&) { return tid == mqtt.thread; };
  const auto is_endpoint = [&](int tid, const ThreadCpu& t) {
    return tid != self && tid != mqtt.thread && !before_tools.contains(tid) && t.name == own_name;
  };

  auto slice = [&](bool scraped) {
    Slice s;
    const int polls0 = collector.polls();
    const auto threads0 = thread_cpu();
    const double cpu0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    double client_cpu = 0;
    for (int second = 0; second < 2; ++second) {
      collector.run_for(std::chrono::milliseconds(1000));
      if (!scraped) continue;
      const double before = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
      bool whole = false;
      {  // the answer is freed on the client's clock too
        const auto answer = client.Get("/metrics");
        whole = answer && answer->status == 200 && answer->body.find("\npalox_dish_up 1\n") != std::string::npos;
      }
      client_cpu += cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - before;
      if (whole) ++s.scrapes;
    }
    const double cpu1 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto threads1 = thread_cpu();
    s.bridge = cpu_between(threads0, threads1, is_bridge);
    s.endpoint = cpu_between(threads0, threads1, is_endpoint);
    s.cpu = cpu1 - cpu0 - client_cpu - s.bridge;
    s.polls = collector.polls() - polls0;
    return s;
  };
  std::vector<Slice> on, off;
  for (int done = 0; done < seconds; done += 4) {
    const bool on_first = (done / 4) % 2 == 0;
    Slice a = slice(on_first), b = slice(!on_first);
    on.push_back(on_first ? a : b);
    off.push_back(on_first ? b : a);
  }

  Slice on_total, off_total;
  for (const auto& [total, slices] : {std::pair{&on_total, &on}, std::pair{&off_total, &off}})
    for (const Slice& s : *slices) {
      total->cpu += s.cpu, total->bridge += s.bridge, total->endpoint += s.endpoint;
      total->polls += s.polls, total->scrapes += s.scrapes;
    }
  const int all_polls = std::max(on_total.polls + off_total.polls, 1);
  const double bridge_per_poll = (on_total.bridge + off_total.bridge) / all_polls;
  const double poll_off = off_total.cpu / std::max(off_total.polls, 1);
  const double poll_on = on_total.cpu / std::max(on_total.polls, 1) + bridge_per_poll;
  // Per pair of slices: how much the machine's own noise moves a short measurement, and from
  // their spread the headline's standard error.
  std::vector<double> ratios, extras;
  for (std::size_t i = 0; i < on.size(); ++i) {
    if (on[i].polls == 0 || off[i].polls == 0 || off[i].cpu <= 0) continue;
    const double with = on[i].cpu / on[i].polls + bridge_per_poll, without = off[i].cpu / off[i].polls;
    ratios.push_back(with / without);
    extras.push_back(with - without);
  }
  std::sort(ratios.begin(), ratios.end());
  const double ratio = poll_on / poll_off;
  const double ratio_error = standard_error(extras) / poll_off;
  // The tools' own threads, measured as they run: steadier than the totals, whose noise is the
  // collector's; the collector's threads differ between on and off by that noise alone unless
  // the tools slow them, which the totals would show and this would not.
  std::vector<double> endpoint_per_slice;
  for (const Slice& s : on)
    if (s.polls > 0) endpoint_per_slice.push_back(s.endpoint / s.polls);
  const double endpoint_per_poll = on_total.endpoint / std::max(on_total.polls, 1);
  const double own = (poll_off + endpoint_per_poll + bridge_per_poll) / poll_off;
  const double own_error = standard_error(endpoint_per_slice) / poll_off;
  const double collector_extra = poll_on - poll_off - endpoint_per_poll - bridge_per_poll;
  const std::uint64_t states = mqtt.bridge ? mqtt.bridge->status().states_published - states0 : 0;
  const auto verdict = [](double r, double error) {
    std::string v = r <= 1.05 ? "met" : "MISSED";
    if (std::abs(r - 1.05) < 2 * error) v += " (undecided: within two standard errors of it)";
    return v;
  };

  std::printf("integrations_bench: %d s each way in alternating 2 s slices; %d polls off, %d on, %d scrapes answered;"
              " MQTT: %s\n",
              seconds / 2, off_total.polls, on_total.polls, on_total.scrapes,
              mqtt.bridge ? ("the bridge connected to a local broker, " + std::to_string(states) +
                             " states published at its default interval (" +
                             std::to_string(mqtt::kDefaultStateIntervalSecs) + " s)")
                                .c_str()
                          : ("off, " + mqtt.missing).c_str());
  std::printf("  collector CPU per poll, endpoint scraped every second%s: %.1f us; both off: %.1f us\n",
              mqtt.bridge ? " and MQTT on" : "", poll_on * 1e6, poll_off * 1e6);
  std::printf("  ratio on/off: %.3f +- %.3f  goal <= 1.05 %s  (standard error from %zu slice pairs; their ratios:"
              " median %.3f, from %.3f to %.3f)\n",
              ratio, ratio_error, verdict(ratio, ratio_error).c_str(), ratios.size(),
              ratios.empty() ? 0 : ratios[ratios.size() / 2], ratios.empty() ? 0 : ratios.front(),
              ratios.empty() ? 0 : ratios.back());
  std::printf("  ratio on/off from the tools' own threads: %.3f +- %.3f  goal <= 1.05 %s\n", own, own_error,
              verdict(own, own_error).c_str());
  std::printf("  the extra per poll, %.1f us: the endpoint's threads %.1f us, the MQTT bridge's thread %.1f us, the"
              " collector's own threads %.1f +- %.1f us (the endpoint's threads in the off slices: %.1f us)\n",
              (poll_on - poll_off) * 1e6, endpoint_per_poll * 1e6, bridge_per_poll * 1e6, collector_extra * 1e6,
              standard_error(extras) * 1e6, off_total.endpoint / std::max(off_total.polls, 1) * 1e6);
  const double scrape = on_total.scrapes > 0 ? on_total.endpoint / on_total.scrapes : 0;
  std::printf("  one scrape's CPU / one poll's CPU: %.3f (a scrape %.1f us on the endpoint's threads)\n",
              scrape / poll_off, scrape * 1e6);
  const bool mqtt_ok = !mqtt.bridge || states > 0 || seconds < 2 * mqtt::kDefaultStateIntervalSecs;
  if (!mqtt_ok) std::fprintf(stderr, "integrations_bench: the bridge published no state\n");
  return on_total.scrapes > 0 && off_total.polls > 0 && mqtt_ok ? 0 : 1;
}

}  // namespace
}  // namespace palox::bench

int main(int argc, char** argv) {
  int seconds = 60;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::max(4, std::atoi(argv[i] + 10));
  return palox::bench::run(seconds);
}
