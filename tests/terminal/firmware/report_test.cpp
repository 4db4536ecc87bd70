// The firmware report: command selection, skeletons, redaction, and whole reports against
// fake terminals on 127.0.0.1 serving the carried, the real or a made-up schema.
#include <algorithm>
#include <chrono>
#include <future>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/commands/dispatcher.h"
#include "terminal/firmware/command_selection.h"
#include "terminal/firmware/firmware_commands.h"
#include "terminal/firmware/firmware_report.h"
#include "terminal/firmware/report_json.h"
#include "terminal/firmware_reflect/device_schema.h"
#include "terminal/starlink/device_api.h"
#include "terminal/starlink/device_settings.h"
#include "support.h"

namespace palox::firmware {
namespace {

using namespace std::chrono_literals;
using starlink::DeviceSlot;
using test::FakeTerminal;

TEST(JsonSkeleton, KeepsKeysAndTheFirstElementWithoutValues) {
  // Strings become "", booleans false and numbers 0, even 1.5; null stays null. The array keeps
  // its first element, so {"y":2} disappears, and an empty array stays empty. The keys come out
  // sorted because the JSON object is an ordered map.
  const Json answer = Json::parse(R"({"b":[{"x":true},{"y":2}],"a":"text","n":null,"m":{"f":1.5,"u":[]}})");
  EXPECT_EQ(build_json_skeleton(answer).dump(), R"({"a":"","b":[{"x":false}],"m":{"f":0,"u":[]},"n":null})");
}

TEST(CommandSelection, FollowsTheWordsListsAndGetterPattern) {
  struct Case {
    const char* name;
    DeviceSlot slot;
    Selection expected;
  };
  // Some names appear twice because the slot decides: wifi_self_test and get_speedtest_status are
  // full answers on a router and skipped on a dish. A getter name is not enough to be called, as
  // get_log and get_ping show, and a getter outside the full-answer cases gives only its skeleton.
  const Case cases[] = {
      {"get_status", DeviceSlot::Dish, Selection::FullAnswer},
      {"get_persistent_stats", DeviceSlot::Dish, Selection::FullAnswer},
      {"dish_factory_reset", DeviceSlot::Dish, Selection::Skipped},
      {"reboot", DeviceSlot::Dish, Selection::Skipped},
      {"dish_stow", DeviceSlot::Dish, Selection::Skipped},
      {"software_update", DeviceSlot::Dish, Selection::Skipped},
      {"reset_button", DeviceSlot::Dish, Selection::Skipped},
      {"get_heap_dump", DeviceSlot::Dish, Selection::Skipped},
      {"get_log", DeviceSlot::Dish, Selection::Skipped},
      {"get_ping", DeviceSlot::Dish, Selection::Skipped},
      {"dish_get_rssi_scan_result", DeviceSlot::Dish, Selection::SkeletonOnly},
      {"get_radio_stats", DeviceSlot::Dish, Selection::SkeletonOnly},
      {"wifi_self_test", DeviceSlot::Dish, Selection::Skipped},
      {"dish_get_REBOOT_flag", DeviceSlot::Dish, Selection::Skipped},  // never-call words in any case
      {"wifi_self_test", DeviceSlot::Router, Selection::FullAnswer},
      {"wifi_get_config", DeviceSlot::Router, Selection::FullAnswer},
      {"get_ping", DeviceSlot::Router, Selection::Skipped},
      {"wifi_get_update_plan", DeviceSlot::Router, Selection::Skipped},
      {"get_speedtest_status", DeviceSlot::Router, Selection::FullAnswer},
      {"get_speedtest_status", DeviceSlot::Dish, Selection::Skipped},
  };
  // The slot is printed with the name, since a name alone does not identify a row of the table.
  for (const auto& c : cases)
    EXPECT_EQ(select_command(c.name, c.slot), c.expected) << c.name << (c.slot == DeviceSlot::Dish ? " dish" : " router");
}

TEST(SecretRedaction, ReplacesSecretValuesAtAnyDepth) {
  // apiToken holds an object, which is replaced whole and not searched. The key radius is not
  // secret itself, so its object is entered and its two members are replaced. The secret words are
  // found inside longer names too, as in wifiPsk and serverKey.
  Json answer = Json::parse(R"({"ssid":"home","password":"hunter2","wifiPsk":"p1","apiToken":{"v":1},
    "nets":[{"name":"a","passphrase":"p2","radius":{"clientSecret":"s","serverKey":"k"}}],"channel":6})");
  // Works in place: the document passed in is the one that loses its values.
  redact_secrets(answer);
  EXPECT_EQ(answer.dump(),
            R"({"apiToken":"[redacted]","channel":6,"nets":[{"name":"a","passphrase":"[redacted]",)"
            R"("radius":{"clientSecret":"[redacted]","serverKey":"[redacted]"}}],"password":"[redacted]",)"
            R"("ssid":"home","wifiPsk":"[redacted]"})");
}

// A made-up device schema whose getter names, numbers and types hide dangerous members,
// and whose status answer carries secrets.
constexpr const char* kSafetySchema = R"pb(
  file {
    name: "safety/device.proto" package: "SpaceX.API.Device" syntax: "proto3"
    message_type { name: "Empty" }
    message_type { name: "RebootRequest" }
    message_type {
      name: "Inner"
      field { name: "name" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING }
      field { name: "client_secret" number: 2 label: LABEL_OPTIONAL type: TYPE_STRING }
      field { name: "auth_token" number: 3 label: LABEL_OPTIONAL type: TYPE_STRING }
      field { name: "passphrase" number: 4 label: LABEL_OPTIONAL type: TYPE_STRING }
    }
    message_type {
      name: "Secrets"
      field { name: "ssid" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING }
      field { name: "password" number: 2 label: LABEL_OPTIONAL type: TYPE_STRING }
      field { name: "wifi_psk" number: 3 label: LABEL_OPTIONAL type: TYPE_STRING }
      field { name: "inner" number: 4 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".SpaceX.API.Device.Inner" }
      field { name: "networks" number: 5 label: LABEL_REPEATED type: TYPE_MESSAGE type_name: ".SpaceX.API.Device.Inner" }
    }
    message_type {
      name: "Request"
      field { name: "get_status" number: 1004 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".SpaceX.API.Device.Empty" oneof_index: 0 }
      field { name: "get_device_info" number: 1008 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".SpaceX.API.Device.Empty" oneof_index: 0 }
      field { name: "get_plain" number: 9008 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".SpaceX.API.Device.Empty" oneof_index: 0 }
      field { name: "get_reboot_status" number: 9001 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".SpaceX.API.Device.Empty" oneof_index: 0 }
      field { name: "dish_get_stow_state" number: 9002 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".SpaceX.API.Device.Empty" oneof_index: 0 }
      field { name: "get_update_info" number: 9003 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".SpaceX.API.Device.Empty" oneof_index: 0 }
      field { name: "get_factory_info" number: 9004 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".SpaceX.API.Device.Empty" oneof_index: 0 }
      field { name: "get_reset_reason" number: 9005 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".SpaceX.API.Device.Empty" oneof_index: 0 }
      field { name: "dish_get_REBOOT_flag" number: 9006 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".SpaceX.API.Device.Empty" oneof_index: 0 }
      field { name: "get_quiet_number" number: 1001 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".SpaceX.API.Device.Empty" oneof_index: 0 }
      field { name: "get_quiet_type" number: 9007 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".SpaceX.API.Device.RebootRequest" oneof_index: 0 }
      oneof_decl { name: "request" }
    }
    message_type {
      name: "Response"
      field { name: "id" number: 1 label: LABEL_OPTIONAL type: TYPE_UINT64 }
      field { name: "api_version" number: 3 label: LABEL_OPTIONAL type: TYPE_UINT64 }
      field { name: "dish_get_status" number: 2004 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".SpaceX.API.Device.Secrets" oneof_index: 0 }
      oneof_decl { name: "response" }
    }
    service { name: "Device" method { name: "Handle" input_type: ".SpaceX.API.Device.Request" output_type: ".SpaceX.API.Device.Response" } }
  }
)pb";

// Six of these hold a never-call word in their names. get_quiet_number and get_quiet_type do not:
// the first is caught by its field number 1001, the second by its argument type RebootRequest. The
// other three request members, get_status, get_device_info and get_plain, may be sent. A new
// dangerous field in the schema above belongs here as well.
const std::set<std::string> kDangerous = {"get_reboot_status", "dish_get_stow_state", "get_update_info",
                                          "get_factory_info",  "get_reset_reason",    "dish_get_REBOOT_flag",
                                          "get_quiet_number",  "get_quiet_type"};

class Report : public ::testing::Test {
 protected:
  // Both terminals stop before the channels are dropped, so no later test talks through a
  // connection made for this one.
  void TearDown() override {
    dish_.reset();
    router_.reset();
    starlink::reset_all_device_channels();
  }
  // Each call builds fresh options, but all of them share the fixture's cache and log. A second
  // report in the same test can therefore find the first one's schema. Tests change the returned
  // copy when they need other timers.
  ReportOptions options() {
    ReportOptions o;
    o.probe_timer = 2s;
    o.schema.cache = &cache_;
    o.schema.log = [this](std::string_view line) { lines_.emplace_back(line); };
    o.schema.reflect.exchange_timeout = 2s;
    return o;
  }
  Json report(bool dish, bool router, const ReportOptions& o) {
    const std::string text = collect_firmware_report(dish, router, o);
    // Parsing and dumping again gives the normal form, compact and with sorted keys. The text must
    // already equal it, so a space after a colon or a key out of order fails here, in every test
    // that uses this helper.
    EXPECT_EQ(text, Json::parse(text).dump()) << "compact, keys in byte order";
    return Json::parse(text);
  }
  // Picks out the fallback messages, so other lines sent to the same log would not upset the
  // counts. The lines add up over all reports of a test.
  std::vector<std::string> fallback_lines() const {
    std::vector<std::string> out;
    for (const auto& l : lines_)
      if (l.find("reflection failed") != std::string::npos) out.push_back(l);
    return out;
  }
  // The conversion throws when the value is not an array of strings, so a malformed list fails the
  // test instead of passing as empty.
  static std::vector<std::string> names(const Json& list) { return list.get<std::vector<std::string>>(); }
  // Each member listed in exactly one of the four arrays, each array in examination order.
  static void expect_each_member_once(const Json& lists, const std::vector<std::string>& members) {
    // Gathers the four lists into one, to be compared with the members as a whole once each list's
    // own order has been checked.
    std::vector<std::string> all;
    for (const char* key : {"called", "errored", "skipped", "structure_only"}) {
      const auto part = names(lists.at(key));
      std::vector<std::string> in_order;
      // Filters the full member list down to the names in this part, which gives them in
      // examination order. With members a, b, c and a part [c, a], the filter gives [a, c], and
      // the comparison fails.
      std::copy_if(members.begin(), members.end(), std::back_inserter(in_order),
                   [&](const std::string& m) { return std::find(part.begin(), part.end(), m) != part.end(); });
      EXPECT_EQ(part, in_order) << key;
      all.insert(all.end(), part.begin(), part.end());
    }
    // Order no longer matters here, so both sides are sorted. Duplicates are kept on purpose: a
    // member listed twice, left out or unknown makes the two lists differ.
    std::sort(all.begin(), all.end());
    std::vector<std::string> expected = members;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
  }

  std::unique_ptr<FakeTerminal> dish_, router_;
  // New for each test, so the first report of a test has to reflect, and a count of reflection
  // requests starts from a known state.
  firmware_reflect::SchemaCache cache_;
  std::vector<std::string> lines_;
};

TEST_F(Report, NoDeviceChosenSendsNothing) {
  dish_ = test::start_fake(DeviceSlot::Dish);
  router_ = test::start_fake(DeviceSlot::Router);
  // The whole text is compared, which also fixes the shape of an empty report: both device objects
  // present but empty, both fingerprints null, and "bundled" as the source although no schema was
  // used.
  EXPECT_EQ(collect_firmware_report(false, false, options()),
            R"({"commands":{},"dish":{},"router":{},"schema":{"dish":null,"router":null,"source":"bundled"}})");
  // The counts cannot be negative, so a sum of zero means that neither terminal was asked. Both
  // are running, so a request would have been counted.
  EXPECT_EQ(dish_->request_count() + router_->request_count(), 0u);
  EXPECT_EQ(dish_->reflection_request_count() + router_->reflection_request_count(), 0u);
}

TEST_F(Report, RealDishSchemaByReflection) {
  const auto real = test::real_dish_set();
  // The reference sets sit beside the checkout, not in it: a clean checkout (as in CI) has none.
  if (!(real.has_value())) GTEST_SKIP() << "the reference descriptor sets in ../shared/reference/device-api are missing";
  auto real_pool = starlink::SchemaPool::decode(real->bytes);
  ASSERT_TRUE(real_pool) << real_pool.error();
  // A status field (at the top or one level down) that the real dish has and the carried schema lacks.
  using Field = google::protobuf::FieldDescriptor;
  // Returns the first single-valued field whose number the carried type lacks, with a sample value
  // to send in it, or two nulls when there is none. Fields are matched by number because that is
  // what identifies them on the wire.
  auto missing_scalar = [](const google::protobuf::Descriptor* real_type,
                           const google::protobuf::Descriptor* carried_type) -> std::pair<const Field*, Json> {
    for (int i = 0; i < real_type->field_count(); ++i) {
      const Field* f = real_type->field(i);
      if (carried_type->FindFieldByNumber(f->number()) != nullptr || f->is_repeated()) continue;
      switch (f->cpp_type()) {
        case Field::CPPTYPE_BOOL: return {f, true};
        // 1.5 has an exact binary form, so it comes back unchanged from a float field as well as
        // from a double.
        case Field::CPPTYPE_FLOAT: case Field::CPPTYPE_DOUBLE: return {f, 1.5};
        case Field::CPPTYPE_INT32: case Field::CPPTYPE_UINT32: return {f, 7};
        // Strings, enums, messages and 64-bit integers are passed over. Protobuf's JSON form
        // writes 64-bit integers as strings, so a plain number would not compare equal.
        default: break;
      }
    }
    return {nullptr, nullptr};
  };
  const auto* real_status = (*real_pool)->find_message("SpaceX.API.Device.DishGetStatusResponse");
  const auto* carried_status = starlink::dish_descriptor_pool().find_message("SpaceX.API.Device.DishGetStatusResponse");
  ASSERT_TRUE(real_status && carried_status);
  Json status = Json::object();
  std::string extra_path;  // a JSON pointer below dishGetStatus
  Json extra_value;
  // The top level is tried first. A hit makes status non-empty, which stops the search below
  // before it starts.
  if (auto [f, v] = missing_scalar(real_status, carried_status); f) {
    // The JSON name is used and not the field name, since the report prints protobuf JSON, where a
    // name such as foo_bar reads fooBar.
    status[f->json_name()] = v;
    extra_path = "/" + f->json_name();
    extra_value = v;
  }
  for (int i = 0; i < real_status->field_count() && status.empty(); ++i) {
    const Field* outer = real_status->field(i);
    const Field* carried_outer = carried_status->FindFieldByNumber(outer->number());
    // Going one level down needs a single message field that both schemas know. Otherwise there is
    // no pair of types to compare, or the pointer would have to index into an array.
    if (!outer->message_type() || outer->is_repeated() || !carried_outer || !carried_outer->message_type()) continue;
    if (auto [f, v] = missing_scalar(outer->message_type(), carried_outer->message_type()); f) {
      status[outer->json_name()][f->json_name()] = v;
      extra_path = "/" + outer->json_name() + "/" + f->json_name();
      extra_value = v;
    }
  }
  Json answer = Json{{"dishGetStatus", status}};
  if (status.empty()) {
    // The carried status is whole: an answer member that only the real schema has stands in.
    const auto* real_response = (*real_pool)->find_message("SpaceX.API.Device.Response");
    const auto* carried_response = starlink::dish_descriptor_pool().find_message("SpaceX.API.Device.Response");
    // A type without fields, which the assertion below confirms. Passed as the carried type, it
    // makes missing_scalar treat all fields of the real type as missing, so the first usable
    // scalar is returned.
    const auto* no_fields = starlink::dish_descriptor_pool().find_message("SpaceX.API.Device.GetHistoryRequest");
    ASSERT_TRUE(real_response && carried_response && no_fields && no_fields->field_count() == 0);
    for (int i = 0; i < real_response->field_count() && extra_path.empty(); ++i) {
      const Field* member = real_response->field(i);
      // The member must belong to a declared oneof, which real_containing_oneof tells apart from
      // the hidden one behind a proto3 optional field. It must also be a message, and unknown to
      // the carried schema by name.
      if (!member->real_containing_oneof() || !member->message_type() ||
          carried_response->FindFieldByName(member->name()) != nullptr)
        continue;
      if (auto [f, v] = missing_scalar(member->message_type(), no_fields); f) {
        answer = Json{{member->json_name(), {{f->json_name(), v}}}};
        extra_path = "/" + member->json_name() + "/" + f->json_name();
        extra_value = v;
      }
    }
  }
  // Without such a field the bundled schema could print the same report, and the test could not
  // show that the reflected one was used.
  ASSERT_FALSE(extra_path.empty()) << "the carried schema lacks nothing the real one has";
  // Encoded with the real pool, because the carried one has no field of that name to put the value
  // in.
  const std::string status_answer = test::response_base64(**real_pool, answer.dump());

  dish_ = test::start_fake(DeviceSlot::Dish, real->path);
  // The version in get_device_info lets the schema be cached, which the second report at the end
  // needs. The status is given as encoded bytes because its extra field is foreign to the carried
  // schema.
  ASSERT_TRUE(dish_->set_fixture(R"({"commands":{
      "get_device_info":{"answer":{"getDeviceInfo":{"deviceInfo":{"softwareVersion":"2026.06.12.mr81164"}}}},
      "get_status":{"answerBase64":")" + status_answer + R"("}}})"));
  const Json doc = report(true, false, options());

  EXPECT_EQ(doc["schema"]["source"], "reflected");
  EXPECT_EQ(doc["schema"]["dish"], test::independent_fingerprint(real->bytes));
  // A device that was not asked for leaves three marks: a null fingerprint, no entry under
  // commands, and an empty object under its own name.
  EXPECT_TRUE(doc["schema"]["router"].is_null());
  EXPECT_FALSE(doc["commands"].contains("router"));
  EXPECT_EQ(doc["router"], Json::object());
  const auto members = test::request_members_of(**real_pool);
  expect_each_member_once(doc["commands"]["dish"], members);
  // extra_path starts below dishGetStatus in the usual case, but at the top of the answer when
  // another member stood in, so the starting point has to follow.
  const Json& got = answer.contains("dishGetStatus") ? doc["dish"]["get_status"]["dishGetStatus"] : doc["dish"]["get_status"];
  // Looking it up with a default gives null when the path is absent, so a lost field is reported
  // with its path and does not end the test with an exception.
  EXPECT_EQ(got.value(Json::json_pointer(extra_path), Json()), extra_value) << extra_path;
  const auto called = names(doc["commands"]["dish"]["called"]);
  EXPECT_NE(std::find(called.begin(), called.end(), "get_status"), called.end());
  const auto skipped = names(doc["commands"]["dish"]["skipped"]);
  // One direction only: a member with a never-call word must be skipped, while a skipped member
  // need not hold such a word, since other rules skip members too.
  for (const auto& m : members) {
    if (holds_never_call_word(m)) {
      EXPECT_NE(std::find(skipped.begin(), skipped.end(), m), skipped.end()) << m;
    }
  }
  // Looks at what reached the terminal, not at what the report claims, so a command sent but
  // listed as skipped would be caught.
  for (const auto& sent : dish_->received_commands()) EXPECT_FALSE(holds_never_call_word(sent)) << sent;
  EXPECT_TRUE(fallback_lines().empty());

  // The same firmware version again: the cached schema, no reflection request.
  const std::size_t reflections = dish_->reflection_request_count();
  // The options are new but point at the same cache, and the terminal reports the same version, so
  // the schema is found there. Comparing the whole schema part shows that a cached schema still
  // counts as reflected.
  const Json again = report(true, false, options());
  EXPECT_EQ(dish_->reflection_request_count(), reflections);
  EXPECT_EQ(again["schema"], doc["schema"]);
}

TEST_F(Report, FailingReflectionFallsBackOnceToTheBundledSchema) {
  dish_ = test::start_fake(DeviceSlot::Dish);
  router_ = test::start_fake(DeviceSlot::Router);
  // Only the dish loses its reflection service; the router's terminal keeps its default behaviour,
  // so the two devices take different paths within one report.
  ASSERT_TRUE(dish_->set_fixture(R"({"reflection":{"status":{"code":12,"message":"unknown service"}}})"));
  const Json mixed = report(true, true, options());
  ASSERT_EQ(fallback_lines(), std::vector<std::string>{
                                  "[FirmwareReport] Dish reflection failed (Unimplemented), using the bundled schema"});
  EXPECT_EQ(mixed["schema"]["source"], "bundled");  // the router's schema was reflected, the dish's not
  EXPECT_EQ(mixed["schema"]["dish"], firmware_reflect::carried_schema(DeviceSlot::Dish)->fingerprint);
  // This fingerprint equals the carried one although it was reflected, because the fake router
  // serves the carried files. It therefore cannot tell the two paths apart; the absence of a
  // router line in the log does.
  EXPECT_EQ(mixed["schema"]["router"], firmware_reflect::carried_schema(DeviceSlot::Router)->fingerprint);
  expect_each_member_once(mixed["commands"]["dish"], test::request_members_of(starlink::dish_descriptor_pool()));
  expect_each_member_once(mixed["commands"]["router"], test::request_members_of(starlink::router_descriptor_pool()));
  // A skeleton would keep this key too, so the check proves that the probe was answered and not
  // recorded as an error.
  EXPECT_EQ(mixed["router"]["wifi_self_test"].contains("wifiSelfTest"), true);  // full answer, not a skeleton

  // With the dish left out, its failure has no say in the source any more, which confirms that it
  // alone made the report above "bundled".
  const Json router_only = report(false, true, options());
  EXPECT_EQ(router_only["schema"]["source"], "reflected");
  EXPECT_TRUE(router_only["schema"]["dish"].is_null());
  EXPECT_EQ(router_only["dish"], Json::object());
  EXPECT_FALSE(router_only["commands"].contains("dish"));
  // Still the one line from the first report: the second did not try the dish again.
  EXPECT_EQ(fallback_lines().size(), 1u);
}

TEST_F(Report, UnreachableDeviceStillGivesACompleteDocument) {
  dish_ = test::start_fake(DeviceSlot::Dish);
  ASSERT_TRUE(dish_->set_refusing(true));
  const Json doc = report(true, false, options());
  EXPECT_EQ(fallback_lines(), std::vector<std::string>{
                                  "[FirmwareReport] Dish reflection failed (Unavailable), using the bundled schema"});
  EXPECT_EQ(doc["schema"]["source"], "bundled");
  // A dead device must not shorten the lists. They come from the bundled schema, so all its
  // members are still accounted for.
  expect_each_member_once(doc["commands"]["dish"], test::request_members_of(starlink::dish_descriptor_pool()));
  EXPECT_TRUE(doc["commands"]["dish"]["called"].empty());
  // Members that were skipped are not in this list. The ones that were tried carry the gRPC status
  // name in place of an answer.
  for (const auto& name : names(doc["commands"]["dish"]["errored"]))
    EXPECT_EQ(doc["dish"][name], (Json{{"_error", "Unavailable"}})) << name;
}

TEST_F(Report, NeverCallMembersAreNeverSentWhateverTheSchemaSays) {
  // The terminal serves the made-up schema by reflection, so the report has to judge members that
  // the carried schema does not know.
  dish_ = test::start_fake(DeviceSlot::Dish,
                           test::write_temp_file("safety.protoset", test::descriptor_set_from_text(kSafetySchema)));
  ASSERT_TRUE(dish_->set_fixture(R"({"default":{"answerBase64":""}})"));
  const Json doc = report(true, false, options());
  // Stops here if the made-up schema was not used. With the bundled one, most of these members
  // would not be examined and the checks below would say nothing about them.
  ASSERT_EQ(doc["schema"]["source"], "reflected");
  const auto skipped = names(doc["commands"]["dish"]["skipped"]);
  EXPECT_EQ(std::set<std::string>(skipped.begin(), skipped.end()), kDangerous);
  // get_plain is an ordinary getter with no special rule, so it is called but only its structure
  // is kept. It shows that the filter does not simply skip whatever it does not know.
  EXPECT_EQ(names(doc["commands"]["dish"]["structure_only"]), std::vector<std::string>{"get_plain"});
  // Compared as sets, so neither the order nor a repeated command matters; what counts is that no
  // dangerous name ever arrived.
  const auto sent = dish_->received_commands();
  EXPECT_EQ(std::set<std::string>(sent.begin(), sent.end()),
            (std::set<std::string>{"get_device_info", "get_status", "get_plain"}));
}

TEST_F(Report, SecretsInAFullAnswerAreRedacted) {
  // The same bytes encode the answer and are served by reflection, so the report reads each field
  // under the name it was written with.
  const std::string schema_set = test::descriptor_set_from_text(kSafetySchema);
  auto pool = starlink::SchemaPool::decode(schema_set);
  ASSERT_TRUE(pool) << pool.error();
  const std::string answer = test::response_base64(**pool, R"({"dishGetStatus":{"ssid":"home","password":"hunter2",
      "wifiPsk":"psk-value","inner":{"name":"n","clientSecret":"s3cr3t","authToken":"t0ken","passphrase":"pass-value"},
      "networks":[{"name":"guest","passphrase":"guest-pass"}]}})");
  dish_ = test::start_fake(DeviceSlot::Dish, test::write_temp_file("secrets.protoset", schema_set));
  ASSERT_TRUE(dish_->set_fixture(R"({"commands":{"get_status":{"answerBase64":")" + answer +
                                 R"("}},"default":{"answerBase64":""}})"));
  // Takes the raw text and not the parsed document, so a secret is found wherever it might appear,
  // under an unexpected key as well.
  const std::string text = collect_firmware_report(true, false, options());
  for (const char* secret : {"hunter2", "psk-value", "s3cr3t", "t0ken", "pass-value", "guest-pass"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  const Json status = Json::parse(text)["dish"]["get_status"]["dishGetStatus"];
  // The guest network was sent without a token or a client secret, yet both appear as redacted:
  // fields that are not set are printed too, and the redaction goes by the key whatever the value
  // is. Names and the ssid stay readable.
  EXPECT_EQ(status.dump(), R"({"inner":{"authToken":"[redacted]","clientSecret":"[redacted]","name":"n",)"
                           R"("passphrase":"[redacted]"},"networks":[{"authToken":"[redacted]",)"
                           R"("clientSecret":"[redacted]","name":"guest","passphrase":"[redacted]"}],)"
                           R"("password":"[redacted]","ssid":"home","wifiPsk":"[redacted]"})");
}

TEST_F(Report, DeadlinePassingMidwayRecordsTheRestWithoutCalling) {
  dish_ = test::start_fake(DeviceSlot::Dish);
  router_ = test::start_fake(DeviceSlot::Router);
  // The version query answers at once and get_status takes 4 s. The 3 s deadline passes in
  // between, and the 8 s probe timer leaves get_status the time to finish.
  ASSERT_TRUE(dish_->set_fixture(R"({"commands":{
      "get_device_info":{"answer":{"getDeviceInfo":{}}},
      "get_status":{"answer":{"dishGetStatus":{}},"delayMs":4000}}})"));
  ReportOptions o = options();
  // Long enough for the version query on a loaded machine (800 ms was not), and passing while
  // get_status, which its probe timer lets finish, is on its way.
  o.deadline = 3000ms;
  o.probe_timer = 8s;
  const Json doc = report(true, true, o);

  // A vector and not a set: exactly these two commands, in this order. Anything sent after the
  // deadline would make the list longer.
  EXPECT_EQ(dish_->received_commands(), (std::vector<std::string>{"get_device_info", "get_status"}));
  EXPECT_EQ(router_->received_commands(), std::vector<std::string>{"get_device_info"});  // the version query only
  // The deadline stops new calls but does not throw away the one under way: its answer, about a
  // second late, still counts as called.
  EXPECT_EQ(names(doc["commands"]["dish"]["called"]), std::vector<std::string>{"get_status"});
  for (const char* device : {"dish", "router"}) {
    SCOPED_TRACE(device);
    const auto errored = names(doc["commands"][device]["errored"]);
    EXPECT_FALSE(errored.empty());
    // Members that were never sent are recorded with the same error name as a call that ran out of
    // time, so a reader of the report sees why there is no answer.
    for (const auto& name : errored) EXPECT_EQ(doc[device][name], (Json{{"_error", "DeadlineExceeded"}})) << name;
    // The selection comes before the deadline check: get_ping would not have been called anyway,
    // so it stays skipped and does not turn into an error.
    const auto skipped = names(doc["commands"][device]["skipped"]);
    EXPECT_NE(std::find(skipped.begin(), skipped.end(), "get_ping"), skipped.end());
  }
  // The router's whole turn fell after the deadline, so none of its members has an answer,
  // although its terminal was ready.
  EXPECT_TRUE(doc["commands"]["router"]["called"].empty());
}

TEST_F(Report, ProbeFailuresAreRecordedByName) {
  dish_ = test::start_fake(DeviceSlot::Dish);
  // One kind of failure for each command: bytes that do not decode, a refusal by status, and no
  // answer at all. The default covers the members not named here, and get_status succeeds to show
  // that the failures around it do no harm.
  ASSERT_TRUE(dish_->set_fixture(R"({"commands":{
      "get_status":{"answer":{"dishGetStatus":{"popPingLatencyMs":27.5}}},
      "get_history":{"garbage":true},
      "get_location":{"status":{"code":7,"message":"location access not allowed"}},
      "get_diagnostics":{"hang":true}},
    "default":{"status":{"code":12,"message":"Unimplemented"}}})"));
  ReportOptions o = options();
  // Short, because the hanging command uses up all of it. The other answers come without a delay.
  o.probe_timer = 300ms;
  const Json doc = report(true, false, o);
  EXPECT_EQ(doc["dish"]["get_status"]["dishGetStatus"]["popPingLatencyMs"], 27.5);
  // The call itself went through but its bytes could not be read, which the report names DataLoss,
  // apart from the refusals that carry the device's own status.
  EXPECT_EQ(doc["dish"]["get_history"], (Json{{"_error", "DataLoss"}}));
  EXPECT_EQ(doc["dish"]["get_location"], (Json{{"_error", "PermissionDenied"}}));
  // Nothing came back here, so the name is given by the probe timer running out and not by the
  // device.
  EXPECT_EQ(doc["dish"]["get_diagnostics"], (Json{{"_error", "DeadlineExceeded"}}));
  EXPECT_EQ(doc["dish"]["dish_get_context"], (Json{{"_error", "Unimplemented"}}));
  // A skipped member is found in the command lists only; it gets no entry among the answers, not
  // even an error.
  EXPECT_FALSE(doc["dish"].contains("reboot"));
}

// The probes keep their own timer: a request timeout shorter than an answer does not cut them.
TEST_F(Report, ProbesWaitTheirOwnTimerWhateverTheRequestTimeout) {
  dish_ = test::start_fake(DeviceSlot::Dish);
  // The delay of 1.5 s lies between the 1 s request timeout and the 4 s probe timer, so the result
  // shows which of the two limits was applied.
  ASSERT_TRUE(dish_->set_fixture(R"({"commands":{
      "get_device_info":{"answer":{"getDeviceInfo":{}}},
      "get_status":{"answer":{"dishGetStatus":{"popPingLatencyMs":27.5}},"delayMs":1500}},
    "default":{"status":{"code":12,"message":"Unimplemented"}}})"));
  // The timeout is a setting shared by the whole process, so its old value, or the default when
  // none was set, is kept to be put back.
  const std::uint32_t before = starlink::request_timeout_secs().value_or(starlink::kDefaultRequestTimeoutSecs);
  starlink::set_request_timeout_secs(1);
  // Drops the channels made under the old timeout, so that the report runs on ones opened with the
  // 1 s setting.
  starlink::reset_all_device_channels();
  ReportOptions o = options();
  o.probe_timer = 4s;
  const Json doc = report(true, false, o);
  // Put back before the check, so the later tests have the usual timeout whatever the outcome
  // here.
  starlink::set_request_timeout_secs(before);
  // If the probe was cut off, the entry holds an _error and the path is absent. The lookup then
  // gives null, and the entry is printed with the failure.
  EXPECT_EQ(doc["dish"]["get_status"].value(Json::json_pointer("/dishGetStatus/popPingLatencyMs"), Json()), 27.5)
      << doc["dish"]["get_status"];
}

TEST(FirmwareCommand, AnswersTheDocumentThroughTheDispatcher) {
  commands::CommandRegistry registry;
  register_firmware_commands(registry, commands::Services{});
  commands::AsyncRuntime runtime(2, 2);
  commands::Dispatcher dispatcher(registry, runtime);
  // Turns the asynchronous command into a plain call: get() waits until resolve has delivered the
  // result. That wait is also what keeps the promise alive while the callback refers to it.
  auto call = [&](Json payload) {
    std::promise<commands::CommandResult> result;
    commands::InvokeRequest request;
    request.command = "collect_firmware_report";
    request.payload = commands::Json(std::move(payload));
    request.resolve = [&result](commands::CommandResult r) { result.set_value(std::move(r)); };
    EXPECT_TRUE(dispatcher.dispatch(request));
    return result.get_future().get();
  };
  // With both devices off, the command needs no terminal, so the test covers the way through the
  // dispatcher and nothing else.
  const auto none = call(Json{{"dish", false}, {"router", false}});
  ASSERT_TRUE(none) << none.error();
  // The expected value is a JSON string that contains the document, not a JSON object: the command
  // hands over the report as text, and a caller has to parse it.
  EXPECT_EQ(*none, Json(R"({"commands":{},"dish":{},"router":{},"schema":{"dish":null,"router":null,"source":"bundled"}})"));
  const auto missing = call(Json{{"dish", false}});
  ASSERT_FALSE(missing);
  // Both flags are required: leaving out router is refused and not taken as false. Only the start
  // of the message is compared, so the detail after it may change.
  EXPECT_EQ(missing.error().rfind("invalid args", 0), 0u) << missing.error();
}

}  // namespace
}  // namespace palox::firmware
