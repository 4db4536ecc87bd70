#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "integrations/metrics/metrics_text.h"

namespace palox::metrics {
namespace {

using collector::PollSnapshot;

PollSnapshot answered() {
  PollSnapshot s;
  s.collecting = true;
  s.dish_answered = true;
  collector::DishFigures d;
  d.state = "OBSTRUCTED";
  d.uptime_seconds = 86400;
  d.downlink_bps = 80e6;
  d.uplink_bps = 8e6;
  d.pop_latency_seconds = 0.0275;
  d.pop_drop_ratio = 0.004;
  d.obstruction_ratio = 0.0125;
  d.currently_obstructed = true;
  d.power_watts = 48.25;
  d.alerts = {{"motors_stuck", false}, {"thermal_throttle", true}};
  d.gps_valid = true;
  d.gps_satellites = 14;
  d.id = "ut01-\"odd\"\\id";
  d.software_version = "2026.06.12";
  s.dish = d;
  s.router_answered = true;
  collector::RouterFigures r;
  r.clients = 3;
  r.internet_latency_seconds = 0.0315;
  r.dish_drop_ratio = 0;
  s.router = r;
  s.pings.push_back({"cloudflare", "1.1.1.1", std::nullopt, std::nullopt, 0.012, 5, 1, 0});
  s.outage_seconds["NO_PINGS"] = 2.5;
  s.dish_polls = {10, 1, 2, 0.002};
  s.samples_written = 7;
  s.store_bytes = 4096;
  return s;
}

bool has_line(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos || text.starts_with(line + "\n");
}

TEST(MetricsText, FiguresInBaseUnitsWithTheirLabels) {
  const std::string text = metrics_text(answered(), TextFormat::Prometheus);
  for (const char* line : {
           "palox_dish_up 1",
           "palox_dish_downlink_throughput_bytes_per_second 1e+07",
           "palox_dish_uplink_throughput_bytes_per_second 1e+06",
           "palox_dish_pop_ping_latency_seconds 0.0275",
           "palox_dish_pop_ping_drop_ratio 0.004",
           "palox_dish_obstruction_ratio 0.0125",
           "palox_dish_currently_obstructed 1",
           "palox_dish_power_watts 48.25",
           "palox_dish_state{state=\"OBSTRUCTED\"} 1",
           "palox_dish_state{state=\"ONLINE\"} 0",
           "palox_dish_alert{alert=\"thermal_throttle\"} 1",
           "palox_dish_alert{alert=\"motors_stuck\"} 0",
           "palox_dish_gps_satellites 14",
           "palox_dish_outage_seconds_total{cause=\"NO_PINGS\"} 2.5",
           // Label values escaped as the format asks.
           "palox_dish_info{id=\"ut01-\\\"odd\\\"\\\\id\",hardware_version=\"\",software_version=\"2026.06.12\","
           "country_code=\"\"} 1",
           "palox_router_up 1",
           "palox_router_clients 3",
           "palox_router_ping_latency_seconds{destination=\"internet\"} 0.0315",
           "palox_router_ping_drop_ratio{destination=\"dish\"} 0",
           "palox_ping_latency_seconds{target=\"cloudflare\",address=\"1.1.1.1\"} 0.012",
           "palox_ping_sent_total{target=\"cloudflare\",address=\"1.1.1.1\"} 5",
           "palox_ping_lost_total{target=\"cloudflare\",address=\"1.1.1.1\"} 1",
           "palox_polls_total{device=\"dish\"} 10",
           "palox_poll_failures_total{device=\"dish\",kind=\"no_answer\"} 1",
           "palox_poll_failures_total{device=\"dish\",kind=\"bad_answer\"} 2",
           "palox_last_poll_duration_seconds{device=\"dish\"} 0.002",
           "palox_samples_written_total 7",
           "palox_store_size_bytes 4096",
           "palox_collector_running 1",
           "# TYPE palox_polls_total counter",
           "# TYPE palox_dish_info gauge",
       })
    EXPECT_TRUE(has_line(text, line)) << line << "\n---\n" << text;
  // Figures the poll did not give are left out, not written as 0.
  EXPECT_EQ(text.find("\npalox_router_uptime_seconds "), std::string::npos);
  EXPECT_EQ(text.find("\npalox_dish_snr_above_noise_floor "), std::string::npos);
  EXPECT_EQ(text.find("# EOF"), std::string::npos);
}

TEST(MetricsText, AGoneTerminalShowsOnlyItsUpSeriesAtZero) {
  PollSnapshot s = answered();
  s.dish_answered = s.router_answered = false;
  s.dish.reset();
  s.router.reset();
  const std::string text = metrics_text(s, TextFormat::Prometheus);
  EXPECT_TRUE(has_line(text, "palox_dish_up 0"));
  EXPECT_TRUE(has_line(text, "palox_router_up 0"));
  for (const char* gone : {"\npalox_dish_info{", "\npalox_dish_state{", "\npalox_dish_pop_ping_latency_seconds ",
                           "\npalox_dish_alert{", "\npalox_router_clients ", "\npalox_router_info{"})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone;
  // The program's own counters and the outage totals stay: they are this program's figures.
  EXPECT_TRUE(has_line(text, "palox_polls_total{device=\"dish\"} 10"));
  EXPECT_TRUE(has_line(text, "palox_dish_outage_seconds_total{cause=\"NO_PINGS\"} 2.5"));
}

TEST(MetricsText, OpenMetricsWhenTheScraperAsks) {
  EXPECT_EQ(format_for_accept("application/openmetrics-text;version=1.0.0,application/openmetrics-text;"
                              "version=0.0.1;q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1"),
            TextFormat::OpenMetrics);
  EXPECT_EQ(format_for_accept("text/plain"), TextFormat::Prometheus);
  EXPECT_EQ(format_for_accept(""), TextFormat::Prometheus);
  const std::string text = metrics_text(answered(), TextFormat::OpenMetrics);
  EXPECT_TRUE(text.ends_with("\n# EOF\n"));
  EXPECT_TRUE(has_line(text, "# TYPE palox_polls counter"));
  EXPECT_TRUE(has_line(text, "palox_polls_total{device=\"dish\"} 10"));
  EXPECT_TRUE(has_line(text, "# TYPE palox_dish info"));
  EXPECT_NE(text.find("\npalox_dish_info{"), std::string::npos);
  EXPECT_NE(content_type(TextFormat::OpenMetrics).find("application/openmetrics-text; version=1.0.0"),
            std::string_view::npos);
}

// promtool's lint of the naming guide has nothing to say about a scrape, answered or gone.
TEST(MetricsText, PromtoolFindsNothingToSay) {
  const char* promtool = "/usr/bin/promtool";
  if (!std::filesystem::exists(promtool)) GTEST_SKIP() << "no promtool (Debian package prometheus)";
  PollSnapshot gone = answered();
  gone.dish.reset();
  gone.dish_answered = false;
  for (const PollSnapshot& s : {answered(), gone, PollSnapshot{}}) {
    const auto file = std::filesystem::temp_directory_path() / "palox-metrics-lint.txt";
    std::ofstream(file) << metrics_text(s, TextFormat::Prometheus);
    const std::string command = std::string(promtool) + " check metrics < " + file.string() + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) said += buffer;
    const int status = ::pclose(pipe);
    std::filesystem::remove(file);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said, "");
  }
}

}  // namespace
}  // namespace palox::metrics
