/*
 * Checks two ends of one path: how command line words become launch options with a broker URL, and
 * how a terminal's stored name and a dish poll become the figures to report. The cases build their
 * input in memory, with no broker or dish. In the last one, the figures from a first poll are
 * passed in again with the second, so the order of the two calls matters.
 */
#include <gtest/gtest.h>

#include "app/live_figures.h"
#include "app/shell_choice.h"

namespace palox::app {
namespace {

// Taking the words by value gives the argument pointers writable strings that live until the parse
// returns.
LaunchOptions launch(std::vector<std::string> words) {
  std::vector<char*> argv{const_cast<char*>("palox")};
  for (auto& w : words) argv.push_back(w.data());
  return parse_launch(static_cast<int>(argv.size()), argv.data());
}

TEST(MqttLaunch, TakesTheBrokerInBothFormsAndSaysWhenItIsMissing) {
  EXPECT_EQ(launch({"--headless", "--mqtt-broker", "mqtt://ha@broker"}).mqtt_broker, "mqtt://ha@broker");
  EXPECT_EQ(launch({"--mqtt-broker=mqtts://broker:8884"}).mqtt_broker, "mqtts://broker:8884");
  const auto missing = launch({"--headless", "--mqtt-broker"});
  EXPECT_FALSE(missing.mqtt_broker);
  // An assertion that ends the test here, since the next line indexes the first problem.
  ASSERT_EQ(missing.problems.size(), 1u);
  EXPECT_NE(missing.problems[0].find("needs a URL"), std::string::npos);
  EXPECT_TRUE(missing.headless);
  EXPECT_NE(usage_text("P").find("--mqtt-broker URL"), std::string::npos);
}

TEST(MqttFigures, TheTerminalsOwnNameIsTheOneThePageStored) {
  const auto settings = nlohmann::json::parse(R"({"devices": {
      "ut01": {"name": "Boat dish", "hardware": "rev4_prod1"},
      "ut02": {"name": null, "hardware": "rev4_prod1"},
      "ut03": {"name": "   "},
      "ut04": {"name": " Farm  "},
      "ut05": {"name": 7},
      "ut06": "Not an entry"}})");
  struct Case {
    const char* id;
    const char* want;
  };
  // Blanks around a name are cut, so " Farm  " gives "Farm" and three blanks give nothing; null, a
  // number, an entry that is no object and an unknown id also give an empty name.
  for (const Case c : {Case{"ut01", "Boat dish"}, Case{"ut02", ""}, Case{"ut03", ""}, Case{"ut04", "Farm"}, Case{"ut05", ""},
                       Case{"ut06", ""}, Case{"ut07", ""}, Case{"", ""}})
    EXPECT_EQ(own_terminal_name(settings, c.id), c.want) << c.id;
  EXPECT_EQ(own_terminal_name(nlohmann::json::object(), "ut01"), "");
  EXPECT_EQ(own_terminal_name(nlohmann::json::parse(R"({"devices": []})"), "ut01"), "");
}

TEST(MqttFigures, TheLastPollInHomeAssistantUnitsAndAGoneTerminalKeepsItsIdentityOnly) {
  collector::PollSnapshot snap;
  snap.terminal_id = "ut01";
  snap.dish_answered = true;
  collector::DishFigures d;
  d.state = "ONLINE";
  d.pop_latency_seconds = 0.0275;
  d.downlink_bps = 187654320.5;
  d.uplink_bps = 14328765.25;
  d.power_watts = 48.25;
  d.obstruction_ratio = 0.0125;
  d.pop_drop_ratio = 0.004;
  d.uptime_seconds = 86400;
  d.gps_satellites = 14;
  d.alerts = {{"is_heating", true}};
  d.id = "ut01";
  d.hardware_version = "rev4_prod1";
  d.software_version = "2026.06.12";
  snap.dish = d;
  const auto f = mqtt_figures_from(snap, {});
  EXPECT_TRUE(f.connected);
  // Seconds times 1000: 0.0275 becomes 27.5 ms. Ratios are multiplied by 100, so 0.0125 becomes
  // 1.25 percent.
  EXPECT_DOUBLE_EQ(*f.latency_ms, 27.5);
  EXPECT_NEAR(*f.download_mbps, 187.6543205, 1e-9);
  EXPECT_DOUBLE_EQ(*f.obstruction_percent, 1.25);
  EXPECT_DOUBLE_EQ(*f.drop_percent, 0.4);
  EXPECT_EQ(f.model, "rev4_prod1");
  EXPECT_EQ(f.alerts, (std::vector<std::pair<std::string, bool>>{{"is_heating", true}}));

  collector::PollSnapshot gone;
  gone.terminal_id = "ut01";
  // This poll carries no dish, so the software version can only come from the earlier figures.
  const auto g = mqtt_figures_from(gone, f);
  EXPECT_FALSE(g.connected);
  EXPECT_EQ(g.terminal_id, "ut01");
  EXPECT_EQ(g.software_version, "2026.06.12");
  EXPECT_FALSE(g.latency_ms);
  EXPECT_FALSE(g.power_w);
  // The alert keeps its name but turns false, so a heating alert does not stay raised after the
  // terminal has gone.
  EXPECT_EQ(g.alerts, (std::vector<std::pair<std::string, bool>>{{"is_heating", false}}));
}

}  // namespace
}  // namespace palox::app
