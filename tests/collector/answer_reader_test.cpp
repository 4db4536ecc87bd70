// The collector's readers give the same values from a decoded answer read in place as from
// its JSON text, for answers from the fake terminal through the requester.
#include "test_paths.h"
#include <gtest/gtest.h>

#include <future>

#include <nlohmann/json.hpp>

#include "collector/status_reader.h"
#include "fake_terminal.h"
#include "terminal/starlink/device_requester.h"
#include "terminal/starlink/device_settings.h"

namespace palox::collector {
namespace {

// Turns the callback request into a blocking call: the callback fills the promise and get() waits
// for it. The lambda holds `done` by reference, so this frame has to stay alive until the callback
// has set the value.
starlink::DecodedAnswer fetch(starlink::DeviceRequester& requester, starlink::DeviceSlot slot, const char* command) {
  std::promise<starlink::DecodedReply> done;
  requester.start(slot, command, [&done](starlink::DecodedReply r) { done.set_value(std::move(r)); });
  auto reply = done.get_future().get();
  EXPECT_TRUE(reply) << reply.error().text();
  return *reply;
}

// EXPECT_EQ has no tolerance, so both readings must give exactly equal numbers, and a NaN on both
// sides would count as a difference.
void expect_same(const VozedudozSample& a, const VozedudozSample& b) {
  EXPECT_EQ(a.download, b.download);
  EXPECT_EQ(a.upload, b.upload);
  EXPECT_EQ(a.latency, b.latency);
  EXPECT_EQ(a.drop_rate, b.drop_rate);
  EXPECT_EQ(a.power, b.power);
  EXPECT_EQ(a.satellites, b.satellites);
  EXPECT_EQ(a.obstruction, b.obstruction);
  EXPECT_EQ(a.timestamp, b.timestamp);
}

TEST(AnswerReader, DecodedAnswerReadsAsItsJsonText) {
  // After the fullest answer come sparse ones: a status without throughput or latency, one with
  // the enum as the number 7, a latency of "NaN" as a string and an empty deviceInfo, and an
  // answer with no dishGetStatus at all.
  const char* dish_answers[] = {
      // shortest-form floats, integral floats, exponents, unset presence fields
      R"({"dishGetStatus":{"deviceInfo":{"id":"ut-1","softwareVersion":""},"downlinkThroughputBps":1e8,
          "uplinkThroughputBps":14328765.25,"popPingLatencyMs":27.5,"popPingDropRate":0.004,
          "gpsStats":{"gpsSats":14},"obstructionStats":{"fractionObstructed":0.0125,"currentlyObstructed":true}}})",
      R"({"dishGetStatus":{"softwareUpdateState":"REBOOT_REQUIRED","disablementCode":"OKAY"}})",
      R"({"dishGetStatus":{"disablementCode":7,"softwareUpdateStats":{"softwareUpdateState":"IDLE"},
          "popPingLatencyMs":"NaN","deviceInfo":{}}})",
      R"({"apiVersion":"26"})",
  };
  // `current` is a string, as protobuf's JSON form writes 64-bit integers. In the first ring it is
  // 5 over four slots, so the ring has wrapped; the second has arrays of zero, two and one values.
  const char* history_answers[] = {
      R"({"dishGetHistory":{"current":"5","powerIn":[40.5,0,41,42],"downlinkThroughputBps":[1,2,3,4],
          "uplinkThroughputBps":[5,6,7,8],"popPingLatencyMs":[20,21.25,22,23],"popPingDropRate":[0,0.5,1,0]}})",
      R"({"dishGetHistory":{"current":"0","powerIn":[],"downlinkThroughputBps":[1,2],"uplinkThroughputBps":[1]}})",
  };
  starlink::DeviceRequester requester;
  for (const char* status : dish_answers) {
    for (const char* history : history_answers) {
      SCOPED_TRACE(std::string(status) + " / " + history);
      // nlohmann::json makes a braced list an object when each element is a pair starting with a
      // string, so the brace depth matters. The location leaves out the altitude.
      nlohmann::json fixture = {{"commands",
                                 {{"get_status", {{"answer", nlohmann::json::parse(status)}}},
                                  {"get_history", {{"answer", nlohmann::json::parse(history)}}},
                                  {"get_location",
                                   {{"answer", {{"getLocation", {{"lla", {{"lat", 48.1351}, {"lon", 11.582}}}}}}}}}}}};
      auto dish = fake_terminal::FakeTerminal::start({std::string(PALOX_SOURCE_DIR) + "/tools/fake-terminal/fixtures/dish.json",
                                                      fake_terminal::Schema::Dish});
      ASSERT_TRUE(dish) << dish.error();
      ASSERT_TRUE((*dish)->set_fixture(fixture.dump()));
      // The override comes before the reset, so that channels opened afterwards lead to this
      // round's terminal and not to the one destroyed with the previous round.
      starlink::set_dish_address_override("http://" + (*dish)->address());
      starlink::reset_all_device_channels();

      const auto answer = fetch(requester, starlink::DeviceSlot::Dish, "get_status");
      // The text comes from the same decoded reply, so a difference below lies in the JSON form or
      // its reading, not in two separate requests.
      const Json text = Json::parse(answer.json());
      const auto& from_text = dish_status_object(text);
      const auto in_place = dish_status_object(answer.root());
      expect_same(read_dish_sample(in_place, 1000), read_dish_sample(from_text, 1000));
      EXPECT_EQ(dish_state_text(in_place), dish_state_text(from_text));
      EXPECT_EQ(read_device_info(in_place).id, read_device_info(from_text).id);
      EXPECT_EQ(read_device_info(in_place).software_version, read_device_info(from_text).software_version);

      const auto ring = fetch(requester, starlink::DeviceSlot::Dish, "get_history");
      const Json ring_text = Json::parse(ring.json());
      EXPECT_EQ(history_power(ring.root()), history_power(ring_text));
      const auto a = extract_history_series(ring.root(), 5000), b = extract_history_series(ring_text, 5000);
      // A size mismatch ends the test here, before the loop could index past the end of the
      // shorter series.
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t i = 0; i < a.size(); ++i) expect_same(a[i], b[i]);

      const auto place = fetch(requester, starlink::DeviceSlot::Dish, "get_location");
      const LocationFix x = read_location(place.root()), y = read_location(Json::parse(place.json()));
      EXPECT_EQ(x.latitude, y.latitude);
      EXPECT_EQ(x.longitude, y.longitude);
      EXPECT_EQ(x.altitude, y.altitude);
    }
  }
  // The override is not tied to this test's scope, so it is cleared for whatever runs next in the
  // process.
  starlink::set_dish_address_override(std::nullopt);
  starlink::reset_all_device_channels();
}

}  // namespace
}  // namespace palox::collector
