// Answers encoded with real devices' descriptor sets (kept beside the checkout) come out of
// router_request / dish_request with every field the device sent, as protobuf's own JSON
// printer writes them over the device's set.
#include "test_paths.h"
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <google/protobuf/util/json_util.h>
#include <nlohmann/json.hpp>

#include "terminal/firmware/support.h"
#include "terminal/starlink/device_api.h"

namespace palox::starlink {
namespace {

namespace pb = google::protobuf;
using Json = nlohmann::json;
using firmware::test::FakeTerminal;

class ReferenceAnswer : public ::testing::Test {
 protected:
  void TearDown() override {
    device_.reset();
    reset_all_device_channels();
  }

  // The fixture's answer to `command`, as the device's set encodes it and prints it.
  struct Encoded {
    std::string base64;
    Json printed;
  };
  static Encoded encode(const SchemaPool& pool, const Json& answer) {
    auto message = pool.make(pool.find_message("SpaceX.API.Device.Response"));
    pb::util::JsonParseOptions parse;
    parse.ignore_unknown_fields = true;  // an older set lacks fields the fixture has
    EXPECT_TRUE(pb::util::JsonStringToMessage(answer.dump(), message.get(), parse).ok());
    pb::util::JsonPrintOptions print;
    print.always_print_primitive_fields = true;  // as the program writes fields without presence
    std::string printed;
    EXPECT_TRUE(pb::util::MessageToJsonString(*message, &printed, print).ok());
    std::string json;
    EXPECT_TRUE(pb::util::MessageToJsonString(*message, &json).ok());
    return {firmware::test::response_base64(pool, json), Json::parse(printed)};
  }

  Json fixture_answer(const char* fixture, const char* command) {
    const Json all = Json::parse(read(std::string(PALOX_SOURCE_DIR) + "/tools/fake-terminal/fixtures/" + fixture));
    return all.at("commands").at(command).at("answer");
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Serves the raw answer bytes for `command` on the slot's fake.
  Json ask(DeviceSlot slot, const std::string& command, const std::string& base64) {
    device_ = firmware::test::start_fake(slot);
    EXPECT_TRUE(device_->set_fixture(Json{{"commands", {{command, {{"answerBase64", base64}}}}}}.dump()));
    auto answer = request_device(slot, command);
    EXPECT_TRUE(answer) << answer.error().text();
    return answer ? Json::parse(*answer) : Json();
  }

  std::unique_ptr<FakeTerminal> device_;
};

TEST_F(ReferenceAnswer, WifiConfigOfTheNewestSetComesOutWhole) {
  const auto set = firmware::test::real_dish_set();
  // The reference sets sit beside the checkout, not in it: a clean checkout (as in CI) has none.
  if (!set) GTEST_SKIP() << "the reference descriptor sets in ../shared/reference/device-api are missing";
  auto real = SchemaPool::decode(set->bytes);
  ASSERT_TRUE(real) << real.error();
  const Encoded encoded = encode(**real, fixture_answer("router.json", "wifi_get_config"));
  const Json ours = ask(DeviceSlot::Router, "wifi_get_config", encoded.base64);

  EXPECT_EQ(ours, encoded.printed);
  const Json& config = ours["wifiGetConfig"]["wifiConfig"];
  ASSERT_EQ(config["networks"].size(), 2u);
  EXPECT_EQ(config["networks"][0]["basicServiceSets"][1]["band"], "RF_5GHZ");
  EXPECT_EQ(config["networks"][0]["dhcpv4Start"], 20);
  EXPECT_EQ(config["bypassMode"], true);
  EXPECT_EQ(config["wanCakeRateLimit"]["bandwidth"], 200);
}

// Everything the older device wrote is read alike, except fields the newer schema removed.
void expect_within(const Json& ours, const Json& theirs, const std::string& path) {
  if (!theirs.is_object()) {
    if (theirs.is_array() && ours.is_array() && theirs.size() == ours.size()) {
      for (std::size_t i = 0; i < theirs.size(); ++i) expect_within(ours[i], theirs[i], path + "/" + std::to_string(i));
      return;
    }
    EXPECT_EQ(ours, theirs) << path;
    return;
  }
  ASSERT_TRUE(ours.is_object()) << path;
  for (const auto& [key, value] : theirs.items()) {
    if (key == "movingWhileNotMobile" || key == "movingTooFastForPolicy") {
      EXPECT_FALSE(ours.contains(key)) << path << "/" << key << " was removed from the schema";
      continue;
    }
    if (!ours.contains(key)) {
      ADD_FAILURE() << path << "/" << key << " is missing";
      continue;
    }
    expect_within(ours[key], value, path + "/" + key);
  }
}

TEST_F(ReferenceAnswer, AnAnswerOfTheOlderSetDecodesAsItDid) {
  const auto set = firmware::test::reference_set("dish-2024.10.13.mr44429.protoset");
  if (!set) GTEST_SKIP() << "the reference descriptor sets in ../shared/reference/device-api are missing";
  auto older = SchemaPool::decode(set->bytes);
  ASSERT_TRUE(older) << older.error();
  Json answer = fixture_answer("dish.json", "get_status");
  // Two alerts the 2024 firmware still sent and the newer schema reserves.
  answer["dishGetStatus"]["alerts"]["movingWhileNotMobile"] = true;
  answer["dishGetStatus"]["alerts"]["movingTooFastForPolicy"] = true;
  const Encoded encoded = encode(**older, answer);
  ASSERT_EQ(encoded.printed["dishGetStatus"]["alerts"]["movingWhileNotMobile"], true);
  const Json ours = ask(DeviceSlot::Dish, "get_status", encoded.base64);

  expect_within(ours, encoded.printed, "");
  EXPECT_EQ(ours["dishGetStatus"]["deviceInfo"]["hardwareVersion"], answer["dishGetStatus"]["deviceInfo"]["hardwareVersion"]);
}

}  // namespace
}  // namespace palox::starlink
