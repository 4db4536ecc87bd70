/*
 * Checks the JSON text written for a device Response and the bytes built for a Request. Fixture
 * answers go from JSON through the protobuf parser into a dynamic message, then through
 * message_to_json, and the text is held against golden files or the library's own printer. Other
 * tests fill messages by reflection or append raw bytes to reach values the fixtures may not hold.
 * The request tests compare serialised bytes, so field numbers and presence are fixed exactly.
 */
#include "test_paths.h"
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "terminal/starlink/descriptor_pools.h"
#include "terminal/starlink/device_request.h"
#include "terminal/starlink/json_printer.h"

namespace palox::starlink {
namespace {

namespace pb = google::protobuf;
using Json = nlohmann::json;

// A file that cannot be opened reads as an empty string, which then fails in Json::parse or in the
// golden comparison.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The Response of one fixture command, encoded with the slot's pool.
MessagePtr fixture_answer(DeviceSlot slot, const std::string& fixture, const std::string& command) {
  const Json doc = Json::parse(read_text(std::string(PALOX_SOURCE_DIR) + "/tools/fake-terminal/fixtures/" + fixture));
  const SchemaPool& pool = descriptor_pool(slot);
  auto message = pool.make(pool.find_message("SpaceX.API.Device.Response"));
  // Both keys must exist in the fixture: operator[] on a const Json does not insert a missing one.
  const auto status = pb::util::JsonStringToMessage(doc["commands"][command]["answer"].dump(), message.get());
  // EXPECT, because gtest's ASSERT macros return without a value and do not compile in a function
  // that returns a message.
  EXPECT_TRUE(status.ok()) << status.ToString();
  return message;
}

MessagePtr empty_response(DeviceSlot slot = DeviceSlot::Dish) {
  const SchemaPool& pool = descriptor_pool(slot);
  return pool.make(pool.find_message("SpaceX.API.Device.Response"));
}

// MutableMessage creates the sub-message when it is unset, so calling this also marks the field as
// present. The name is the schema's snake_case name and must exist, since the lookup result is
// passed on unchecked.
pb::Message* member(pb::Message& m, const char* name) {
  return m.GetReflection()->MutableMessage(&m, m.GetDescriptor()->FindFieldByName(name));
}
const pb::FieldDescriptor* field(const pb::Message& m, const char* name) {
  return m.GetDescriptor()->FindFieldByName(name);
}

TEST(JsonPrinter, GoldenAnswers) {
  struct Case {
    DeviceSlot slot;
    const char* fixture;
    const char* command;
    const char* golden;
  } cases[] = {
      {DeviceSlot::Dish, "dish.json", "get_status", "dish_status.json"},
      {DeviceSlot::Dish, "dish.json", "get_history", "dish_history.json"},
      {DeviceSlot::Router, "router.json", "get_status", "router_status.json"},
  };
  for (const auto& c : cases) {
    auto answer = fixture_answer(c.slot, c.fixture, c.command);
    auto text = message_to_json(*answer);
    ASSERT_TRUE(text) << text.error();
    // Newlines at the end of the golden file are not part of the expected text; everything before
    // them, key order and spacing included, must match byte for byte.
    std::string golden = read_text(std::string(PALOX_SOURCE_DIR) + "/tests/terminal/starlink/golden/" + c.golden);
    while (!golden.empty() && golden.back() == '\n') golden.pop_back();
    EXPECT_EQ(*text, golden) << c.golden;
  }
}

// Protobuf's own printer writes the same values (in another key order).
TEST(JsonPrinter, AgreesWithTheLibraryPrinterOnValues) {
  for (auto [slot, fixture, command] : {std::tuple{DeviceSlot::Dish, "dish.json", "get_status"},
                                        std::tuple{DeviceSlot::Dish, "dish.json", "get_history"},
                                        std::tuple{DeviceSlot::Router, "router.json", "get_status"}}) {
    auto answer = fixture_answer(slot, fixture, command);
    pb::util::JsonPrintOptions options;
    // By default the library leaves out primitive fields without presence that hold their default;
    // message_to_json writes them, so the two would differ without this option.
    options.always_print_primitive_fields = true;
    std::string oracle;
    ASSERT_TRUE(pb::util::MessageToJsonString(*answer, &oracle, options).ok());
    auto ours = message_to_json(*answer);
    ASSERT_TRUE(ours);
    // Parsed objects compare without regard to key order, so this checks values and key names
    // while the golden test checks the order.
    EXPECT_EQ(Json::parse(*ours), Json::parse(oracle)) << command;
  }
}

TEST(JsonPrinter, EmptyAnswerHasIdAndApiVersion) {
  // 64-bit integers are written as strings, as protobuf's JSON mapping does, and a command answer
  // that is not set adds no key.
  EXPECT_EQ(*message_to_json(*empty_response()), R"({"id":"0","apiVersion":"0"})");
}

TEST(JsonPrinter, ValueRules) {
  auto response = empty_response();
  // The largest uint64 is far above 2^53, where a double stops holding every integer, so a detour
  // through a double would show in the digits.
  response->GetReflection()->SetUInt64(response.get(), field(*response, "id"), std::numeric_limits<std::uint64_t>::max());
  pb::Message* status = member(*response, "dish_get_status");
  const pb::Reflection* r = status->GetReflection();
  r->SetFloat(status, field(*status, "pop_ping_latency_ms"), std::numeric_limits<float>::quiet_NaN());
  r->SetFloat(status, field(*status, "downlink_throughput_bps"), std::numeric_limits<float>::infinity());
  r->SetFloat(status, field(*status, "uplink_throughput_bps"), -std::numeric_limits<float>::infinity());
  // Widened to double, 0.1f is about 0.10000000149, so the printer has to pick the shortest digits
  // for a float.
  r->SetFloat(status, field(*status, "pop_ping_drop_rate"), 0.1f);
  r->SetEnumValue(status, field(*status, "mobility_class"), 77);  // newer firmware
  r->AddString(status, field(*status, "connected_routers"), "say \"hi\"\n");
  auto text = message_to_json(*response);
  ASSERT_TRUE(text);
  const Json parsed = Json::parse(*text);
  EXPECT_EQ(parsed["id"], "18446744073709551615");
  const Json& s = parsed["dishGetStatus"];
  EXPECT_EQ(s["popPingLatencyMs"], "NaN");
  EXPECT_EQ(s["downlinkThroughputBps"], "Infinity");
  EXPECT_EQ(s["uplinkThroughputBps"], "-Infinity");
  // Searched in the raw text because parsing would hide how the number was written; the comma
  // after 0.1 rules out further digits.
  EXPECT_NE(text->find(R"("popPingDropRate":0.1,)"), std::string::npos);
  EXPECT_EQ(s["mobilityClass"], 77);
  EXPECT_EQ(s["connectedRouters"], Json::array({"say \"hi\"\n"}));
  EXPECT_EQ(s["stowRequested"], false);
  EXPECT_EQ(s["ethSpeedMbps"], 0);
  EXPECT_FALSE(s.contains("obstructionStats"));  // unset sub-message
  // find gives the first blank, so one after an earlier colon or comma would be found before the
  // one following "say" and fail the test.
  EXPECT_EQ(text->find(' '), text->find("say") + 3);  // compact: the only blank is inside the text
}

TEST(JsonPrinter, RepeatedEnumsKeepUnknownNumbers) {
  auto response = empty_response();
  pb::Message* diag = member(*response, "dish_get_diagnostics");
  const auto* codes = field(*diag, "hardware_self_test_codes");
  diag->GetReflection()->AddEnumValue(diag, codes, 1);
  // 1 has a name in the schema and prints as "BOOT_UP"; 99 has none and stays a number, so one
  // array can mix strings and numbers.
  diag->GetReflection()->AddEnumValue(diag, codes, 99);
  const Json parsed = Json::parse(*message_to_json(*response));
  EXPECT_EQ(parsed["dishGetDiagnostics"]["hardwareSelfTestCodes"], Json::parse(R"(["BOOT_UP",99])"));
}

TEST(JsonPrinter, FieldsUnknownToTheSchemaAreLeftOut) {
  auto response = empty_response();
  // Called for its side effect: the empty dish_get_status becomes present and is serialised.
  member(*response, "dish_get_status");
  std::string bytes = response->SerializeAsString();
  // The tag is 999 * 8 + 0 = 7992, which as a varint is b8 3e.
  bytes += std::string("\xb8\x3e\x05", 3);  // field 999, varint 5
  auto decoded = empty_response();
  ASSERT_TRUE(decoded->ParseFromString(bytes));
  const Json parsed = Json::parse(*message_to_json(*decoded));
  // The three keys are id, apiVersion and dishGetStatus; field 999 is parsed as an unknown field
  // and adds no fourth.
  EXPECT_EQ(parsed.size(), 3u);
}

TEST(RequestBuilding, EncodesCommandsByFieldName) {
  auto status = build_request_message(dish_descriptor_pool(), "get_status");
  ASSERT_TRUE(status);
  // e2 3e is the tag of field 1004 with wire type 2, and 00 is the length of its empty
  // sub-message. The explicit 3 is needed because a C string would end at the zero byte.
  EXPECT_EQ((*status)->SerializeAsString(), std::string("\xe2\x3e\x00", 3));
  auto id = build_request_message(dish_descriptor_pool(), "id");
  ASSERT_TRUE(id);
  EXPECT_EQ((*id)->SerializeAsString(), "");
  auto ping = build_ping_host_request(router_descriptor_pool(), "192.168.1.10");
  ASSERT_TRUE(ping);
  // c2 3f is the tag of field 1016, and 0e its length of 14: two bytes for 1a (field 3, a string)
  // and 0c (length 12), then the 12 characters of the address.
  EXPECT_EQ((*ping)->SerializeAsString(), std::string("\xc2\x3f\x0e\x1a\x0c", 5) + "192.168.1.10");
  auto empty_ping = build_ping_host_request(router_descriptor_pool(), "");
  EXPECT_EQ((*empty_ping)->SerializeAsString(), std::string("\xc2\x3f\x00", 3));
}

TEST(RequestBuilding, UnknownCommandsAndRouterOnlyMembers) {
  auto unknown = build_request_message(dish_descriptor_pool(), "no_such_command");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "Descriptor not found: Command field 'no_such_command' not found in Request");
  // The pool decides which commands exist: the same name is refused with the dish's schema and
  // accepted with the router's.
  EXPECT_FALSE(build_request_message(dish_descriptor_pool(), "toggle_mode_status"));
  EXPECT_TRUE(build_request_message(router_descriptor_pool(), "toggle_mode_status"));
  EXPECT_FALSE(build_request_message(dish_descriptor_pool(), "dish_factory_reset"));  // never sent: not carried
}

}  // namespace
}  // namespace palox::starlink
