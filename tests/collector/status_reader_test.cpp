/*
 * Feeds small JSON documents to the status, history, router and location readers, and plain
 * numbers to the tray formatter, then checks the values that come out. The cases fix which absent
 * or ill-typed values become zero, which stay unset and which fall back to another ring slot. The
 * tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "collector/status_reader.h"
#include "collector/tray_text.h"

namespace palox::collector {
namespace {

Json parse(const char* text) { return Json::parse(text); }

// Both spellings must give the same sample. Throughput comes out in megabits (125000000 becomes
// 125) and the two fractions as percent (0.05 becomes 5), while latency is unchanged.
TEST(DishSample, ReadsBothSpellingsAndDefaultsMissingKeys) {
  auto camel = read_dish_sample(dish_status_object(parse(R"({"dishGetStatus":{
      "downlinkThroughputBps":125000000,"uplinkThroughputBps":9500000,"popPingLatencyMs":35.5,
      "popPingDropRate":0.05,"gpsStats":{"gpsSats":14},"obstructionStats":{"fractionObstructed":0.02}}})")), 7);
  auto snake = read_dish_sample(dish_status_object(parse(R"({"dish_get_status":{
      "downlink_throughput_bps":125000000,"uplink_throughput_bps":9500000,"pop_ping_latency_ms":35.5,
      "pop_ping_drop_rate":0.05,"gps_stats":{"gps_sats":14},"obstruction_stats":{"fraction_obstructed":0.02}}})")), 7);
  for (const auto& s : {camel, snake}) {
    EXPECT_EQ(s.timestamp, 7);
    EXPECT_DOUBLE_EQ(*s.download, 125);
    EXPECT_DOUBLE_EQ(*s.upload, 9.5);
    EXPECT_DOUBLE_EQ(*s.latency, 35.5);
    EXPECT_DOUBLE_EQ(*s.drop_rate, 5);
    EXPECT_EQ(*s.satellites, 14);
    EXPECT_DOUBLE_EQ(*s.obstruction, 2);
    EXPECT_FALSE(s.power);
  }
  // This object has no outer key, so it goes straight to the reader. A missing download reads as
  // 0, but satellites and obstruction stay unset, which keeps them apart from a real zero.
  auto empty = read_dish_sample(parse(R"({"gpsStats":{"gpsSats":14.5},"popPingDropRate":"0.5"})"), 1);
  EXPECT_EQ(*empty.download, 0);
  EXPECT_EQ(*empty.drop_rate, 0);  // a text is not a number
  EXPECT_FALSE(empty.satellites);  // a fraction is no count
  EXPECT_FALSE(empty.obstruction);
}

// The first row reports a reboot and an obstruction together, and the reboot wins. OKAY counts as
// no disablement.
TEST(DishSample, StateTextFirstMatchWins) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"softwareUpdateState":"REBOOTING","obstructionStats":{"currentlyObstructed":true}})", "REBOOTING"},
      {R"({"softwareUpdateStats":{"software_update_state":"REBOOTING"}})", "REBOOTING"},
      {R"({"disablementCode":"OKAY"})", "ONLINE"},
      {R"({"disablement_code":"UNLICENSED"})", "DISABLED"},
      {R"({"obstruction_stats":{"currently_obstructed":true}})", "OBSTRUCTED"},
      {R"({})", "ONLINE"},
  };
  for (const auto& [status, want] : cases) EXPECT_EQ(dish_state_text(parse(status)), want) << status;
}

TEST(DishSample, DeviceInfoIgnoresEmptyId) {
  EXPECT_FALSE(read_device_info(parse(R"({"deviceInfo":{"id":""}})")).id);
  auto info = read_device_info(parse(R"({"device_info":{"id":"ut1","software_version":""}})"));
  EXPECT_EQ(*info.id, "ut1");
  EXPECT_EQ(*info.software_version, "");
}

// The counter is one past the newest slot and wraps: with three slots, 4 gives (4 - 1) % 3 = 0, so
// 10. A counter that is zero, negative or no whole number falls back to the last slot, 30.
TEST(History, PowerFollowsTheRingCounter) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {R"("2")", 20}, {"3", 30}, {"4", 10}, {"0", 30}, {"-1", 30}, {"1.5", 30}, {R"("2a")", 30}, {R"("+2")", 20},
  };
  for (const auto& [current, want] : cases) {
    auto doc = parse((std::string(R"({"dishGetHistory":{"powerIn":[10,20,30],"current":)") + current + "}}").c_str());
    EXPECT_EQ(history_power(doc), want) << current;
  }
  // A zero reading counts as no power value, just like an empty ring.
  EXPECT_FALSE(history_power(parse(R"({"dishGetHistory":{"powerIn":[10,0],"current":2}})")));
  EXPECT_FALSE(history_power(parse(R"({"dishGetHistory":{"powerIn":[]}})")));
}

TEST(History, SeriesStartsAtTheOldestRingSlot) {
  Json down = Json::array(), up = Json::array();
  for (int i = 0; i < 900; ++i) down.push_back(i * 1e6);
  for (int i = 0; i < 899; ++i) up.push_back(1e6);
  // With 900 slots and a counter of 1000, the oldest slot is 1000 % 900 = 100 and the newest is
  // 99. Samples lie one second apart and end at the given time, so the first is 899 seconds
  // earlier.
  Json doc = {{"dishGetHistory", {{"downlinkThroughputBps", down}, {"uplinkThroughputBps", up}, {"current", "1000"}}}};
  auto series = extract_history_series(doc, 1'000'000);
  ASSERT_EQ(series.size(), 900u);
  EXPECT_DOUBLE_EQ(*series.front().download, 100);
  EXPECT_DOUBLE_EQ(*series.back().download, 99);
  EXPECT_EQ(series.front().timestamp, 1'000'000 - 899'000);
  EXPECT_EQ(series.back().timestamp, 1'000'000);
  EXPECT_FALSE(series.front().upload);  // a column of another length is left out
  // A negative counter gives no start slot, so the series begins at slot 0.
  doc["dishGetHistory"]["current"] = "-5";
  EXPECT_DOUBLE_EQ(*extract_history_series(doc, 0).front().download, 0);
}

// Unlike the dish sample, the drop rate stays a fraction here: 0.1 is not turned into 10.
TEST(Router, MetricsKeepTheRoutersDropRates) {
  auto row = read_router_metrics(parse(R"({"wifiGetStatus":{"pingLatencyMs":20,"ping_drop_rate":0.1,
                                          "dishPingLatencyMs":"x"}})"), 5);
  EXPECT_DOUBLE_EQ(*row.internet_latency, 20);
  EXPECT_DOUBLE_EQ(*row.internet_drop, 0.1);
  EXPECT_FALSE(row.dish_latency);
}

TEST(Location, ReadsNestedLla) {
  auto fix = read_location(parse(R"({"dishGetLocation":{"lla":{"lat":1.5,"lon":2.5,"alt":3}}})"));
  EXPECT_EQ(fix.latitude, 1.5);
  EXPECT_EQ(fix.longitude, 2.5);
  EXPECT_EQ(fix.altitude, 3);
}

// Values that still round below 10 get one decimal, larger ones none, so 9.96 gives "10" and not
// "10.0". Padding fills up to the width of three digits and a point, with U+2007 as wide as a
// digit and U+2008 as wide as a point.
TEST(TrayText, NumbersAndPadding) {
  const std::pair<double, const char*> numbers[] = {{0, "0.0"}, {-3, "0.0"}, {NAN, "0.0"}, {9.9, "9.9"},
                                                    {9.94, "9.9"}, {9.96, "10"}, {250.4, "250"}};
  for (const auto& [x, want] : numbers) EXPECT_EQ(format_tray_number(x), want) << x;
  EXPECT_EQ(pad_tray_number("0.0"), "\u20070.0");
  EXPECT_EQ(pad_tray_number("10"), "\u2008\u200710");
  EXPECT_EQ(pad_tray_number("250"), "\u2008250");
  EXPECT_EQ(pad_tray_number("1234"), "\u20081234");
}

TEST(TrayText, TitleAndTooltip) {
  auto shown = tray_texts_for_sample(120, 9.5, 35);
  EXPECT_EQ(*shown.texts.title, "35ms \u2193\u2008120 \u2191\u20079.5");
  EXPECT_EQ(*shown.texts.tooltip, "Download 120 Mbps. Upload 9.5 Mbps. Latency 35 ms.");
  // A latency of 0 means no reading: the title shows dashes and the tooltip drops its latency
  // sentence.
  auto hidden = tray_texts_for_sample(1, 2, 0);
  EXPECT_TRUE(hidden.texts.title->starts_with("--"));
  EXPECT_EQ(*hidden.texts.tooltip, "Download 1.0 Mbps. Upload 2.0 Mbps.");
}

TEST(TrayText, CopyCutsAtCharactersNotBytes) {
  EXPECT_EQ(copy_tray_text(std::string(130, 'a')).size(), 127u);
  std::string arrows;
  for (int i = 0; i < 130; ++i) arrows += "\u2193";
  // Each arrow takes three bytes in UTF-8, so 127 characters are 381 bytes; a cut at byte 127
  // would split one.
  EXPECT_EQ(copy_tray_text(arrows), arrows.substr(0, 127 * 3));
  EXPECT_EQ(copy_tray_text(std::string(127, 'b')).size(), 127u);
}

}  // namespace
}  // namespace palox::collector
