// CPU of the collector per poll with the metrics endpoint scraped every second (and the MQTT
// bridge publishing each second, when it is built in: mqtt_hook.h) against both off, and one
// scrape's CPU against one poll's, as ratios measured in the same run.
//   integrations_bench [--seconds=60]
// The collector polls the fake terminal (in a process of its own, so its CPU is not counted)
// through the program's own device path at a one-second interval, in alternating two-second
// slices with the endpoint scraped and without. The scrapes are real HTTP requests to the
// endpoint's server on loopback; the client's own CPU is measured on its thread and left out.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <httplib.h>

#include "common/collector_run.h"
#include "integrations/metrics/metrics_server.h"
#include "integrations/metrics/metrics_text.h"
#include "integrations/mqtt_hook.h"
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

struct Totals {
  double cpu = 0;  // the process's, less the scrape client's
  int polls = 0, scrapes = 0;
};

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
  metrics::MetricsServer server;
  auto port = server.start({{"127.0.0.1", 0, true}, std::nullopt, [&collector] { return collector.state().figures.snapshot(); }});
  if (!port) {
    std::fprintf(stderr, "integrations_bench: the endpoint cannot listen: %s\n", port.error().c_str());
    return 1;
  }
  httplib::Client client("127.0.0.1", *port);
  client.set_keep_alive(true);
  const auto mqtt = make_mqtt_publisher();
  collector.run_for(std::chrono::milliseconds(2500));  // the first poll seeds from the history
  Totals off, on;
  std::vector<double> ratios;  // per pair of slices, steadier than the totals on a busy machine
  auto slice = [&](bool with_tools) {
    Totals t;
    const int polls0 = collector.polls();
    const double cpu0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    double client_cpu = 0;
    for (int s = 0; s < 2; ++s) {
      collector.run_for(std::chrono::milliseconds(1000));
      if (!with_tools) continue;
      const double before = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
      auto answer = client.Get("/metrics");
      client_cpu += cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - before;
      if (answer && answer->status == 200 && answer->body.find("\npalox_dish_up 1\n") != std::string::npos) ++t.scrapes;
      if (mqtt) mqtt(*collector.state().figures.snapshot());
    }
    t.cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0 - client_cpu;
    t.polls = collector.polls() - polls0;
    return t;
  };
  for (int done = 0; done < seconds; done += 4) {
    const bool on_first = (done / 4) % 2 == 0;
    Totals a = slice(on_first), b = slice(!on_first);
    const Totals& with = on_first ? a : b;
    const Totals& without = on_first ? b : a;
    on.cpu += with.cpu, on.polls += with.polls, on.scrapes += with.scrapes;
    off.cpu += without.cpu, off.polls += without.polls;
    if (with.polls > 0 && without.polls > 0 && without.cpu > 0)
      ratios.push_back((with.cpu / with.polls) / (without.cpu / without.polls));
  }
  const double poll_off = off.cpu / std::max(off.polls, 1);
  const double poll_on = on.cpu / std::max(on.polls, 1);
  const double scrape = on.scrapes > 0 ? (on.cpu - poll_off * on.polls) / on.scrapes : 0;
  std::sort(ratios.begin(), ratios.end());
  const double median = ratios.empty() ? 0 : ratios[ratios.size() / 2];
  std::printf("integrations_bench: %d s each way in alternating 2 s slices; %d polls off, %d on, %d scrapes answered;"
              " MQTT %s\n",
              seconds / 2, off.polls, on.polls, on.scrapes,
              mqtt ? "publishing every second" : "not built in (bench/integrations/mqtt_hook.cpp is empty)");
  std::printf("  collector CPU per poll, endpoint scraped every second%s: %.1f us; both off: %.1f us\n",
              mqtt ? " and MQTT on" : "", poll_on * 1e6, poll_off * 1e6);
  // The verdict is on the totals; a pair of slices holds two polls each way, so the pairs' ratios
  // show how much the machine's own noise moves a short measurement.
  std::printf("  ratio on/off: %.3f  goal <= 1.05 %s  (slice pairs: %zu, median %.3f, from %.3f to %.3f)\n",
              poll_on / poll_off, poll_on / poll_off <= 1.05 ? "met" : "MISSED", ratios.size(), median,
              ratios.empty() ? 0 : ratios.front(), ratios.empty() ? 0 : ratios.back());
  std::printf("  one scrape's CPU / one poll's CPU: %.3f (a scrape %.1f us)\n", scrape / poll_off, scrape * 1e6);
  // Where a scrape's CPU goes: making the text of a new poll, and the rest (connection, thread,
  // request, answer) measured on scrapes of one unchanged poll, whose text is made once.
  if (const auto last = collector.state().figures.snapshot(); last) {
    constexpr int kRounds = 200;
    std::size_t bytes = 0;
    const double t0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < kRounds; ++i) bytes += metrics::metrics_text(*last, metrics::TextFormat::Prometheus).size();
    const double text = (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - t0) / kRounds;
    double publish = 0;
    if (mqtt) {
      const double m0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
      for (int i = 0; i < kRounds; ++i) mqtt(*last);
      publish = (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - m0) / kRounds;
    }
    metrics::MetricsServer fixed;
    auto fixed_port = fixed.start({{"127.0.0.1", 0, true}, std::nullopt, [last] { return last; }});
    if (fixed_port) {
      // As the collector's scrapes, one at a time with a pause between (the endpoint's threads
      // wait); `kept`: on one connection kept between scrapes, as Prometheus scrapes, else on a
      // new connection each, as a scraper that closes its connection after each answer.
      auto rest_of_a_scrape = [port = *fixed_port](bool kept, int& answered) {
        httplib::Client c("127.0.0.1", port);
        c.set_keep_alive(kept);
        (void)c.Get("/metrics");
        answered = 0;
        double client_cpu = 0;
        const double p0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
        for (int i = 0; i < kRounds; ++i) {
          const double before = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
          auto answer = c.Get("/metrics");
          client_cpu += cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - before;
          if (answer && answer->status == 200) ++answered;
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The collector's own threads run on beside it: their CPU is in both, taken as in the off slices.
        return (cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - p0 - client_cpu) / std::max(answered, 1);
      };
      int kept_answered = 0, fresh_answered = 0;
      const double kept_rest = rest_of_a_scrape(true, kept_answered);
      const double fresh_rest = rest_of_a_scrape(false, fresh_answered);
      std::printf("  of a scrape: the text of a new poll %.1f us (%zu bytes); the rest, on an unchanged poll, %.1f us on a kept"
                  " connection, %.1f us on a new connection each (%d and %d scrapes, the collector idle)\n",
                  text * 1e6, bytes / kRounds, kept_rest * 1e6, fresh_rest * 1e6, kept_answered, fresh_answered);
      // The same ratio from the parts, each measured alone: free of the slices' noise from the
      // collector's own polls, which on a busy machine moves them by more than the goal's margin.
      // The slices' scraper keeps its connection; the other figure is for one that does not.
      const double parts = (poll_off + text + kept_rest + publish) / poll_off;
      const double parts_fresh = (poll_off + text + fresh_rest + publish) / poll_off;
      std::printf("  ratio on/off from the parts (poll + text + rest of a scrape%s): %.3f  goal <= 1.05 %s"
                  "  (a new connection each scrape: %.3f)\n",
                  mqtt ? " + one MQTT state" : "", parts, parts <= 1.05 ? "met" : "MISSED", parts_fresh);
      if (mqtt) std::printf("  one MQTT state / one poll's CPU: %.3f (%.1f us)\n", publish / poll_off, publish * 1e6);
    }
  }
  return on.scrapes > 0 && off.polls > 0 ? 0 : 1;
}

}  // namespace
}  // namespace palox::bench

int main(int argc, char** argv) {
  int seconds = 60;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::max(4, std::atoi(argv[i] + 10));
  return palox::bench::run(seconds);
}
