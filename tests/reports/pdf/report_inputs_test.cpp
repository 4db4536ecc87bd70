// The template's dictionary, compared whole (as ordered JSON) with hand-checked fixtures.
#include "test_paths.h"
#include <fstream>

#include <gtest/gtest.h>

#include "reports/pdf/report_inputs.h"
#include "reports/fixture.h"

namespace palox::pdf {
namespace {

// Read as ordered JSON, so the fixture's own key order is the one compared.
reports::InputValue ordered_fixture(const std::string& name) {
  std::ifstream in(std::string(PALOX_SOURCE_DIR) + "/tests/reports/pdf/fixtures/" + name);
  // With a missing or broken fixture the parser throws, so a wrong name fails the test instead of
  // comparing with an empty dictionary.
  return reports::InputValue::parse(in);
}

// Whole dictionaries are compared as text; the first differing line is shown.
void expect_same(const reports::InputValue& actual, const reports::InputValue& expected) {
  // An indent of 1 puts each key and list element on a line of its own, which keeps the reported
  // difference down to one entry.
  const std::string a = actual.dump(1), e = expected.dump(1);
  if (a == e) return;
  std::size_t i = 0;
  while (i < a.size() && i < e.size() && a[i] == e[i]) ++i;
  // Steps back from the first differing character to the start of its line, or to 0 when no
  // newline comes before it, so the message shows the key and not just the tail of a value.
  const std::size_t line = a.rfind('\n', i) == std::string::npos ? 0 : a.rfind('\n', i) + 1;
  ADD_FAILURE() << "dictionaries differ at:\n actual:   " << a.substr(line, a.find('\n', i) - line)
                << "\n expected: " << e.substr(line, e.find('\n', i) - line);
}

// Payload and images are parsed apart, then set_image_flags writes the image flags over those the
// payload brought. Without that call the dictionary would show what the sender claimed and not
// which images came.
reports::ReportPayload read(const std::string& name, const std::string& images_json) {
  auto payload = reports::read_report_payload(test::load_fixture(name));
  auto images = reports::read_report_images(nlohmann::json::parse(images_json));
  // EXPECT is used because ASSERT works only in functions that return void.
  EXPECT_TRUE(payload && images);
  set_image_flags(*payload, *images);
  // The payload sits inside the expected object, so without the move a plain return would copy it.
  return std::move(*payload);
}

TEST(ReportInputs, FullPayloadGivesTheWholeDictionary) {
  // The image texts need not be valid base64: nothing is decoded here, and their presence alone
  // sets the flags.
  const auto payload = read("full_payload.json", R"({"chartLatency": "x", "obstructionFov": "y"})");
  expect_same(build_report_inputs(payload), ordered_fixture("full_inputs.json"));
}

TEST(ReportInputs, AbsentOptionalsAreNoneAndEmptyListsStayArrays) {
  const auto payload = read("minimal_payload.json", "{}");
  const auto inputs = build_report_inputs(payload);
  expect_same(inputs, ordered_fixture("minimal_inputs.json"));
  // Absent optionals keep their keys, so even the smallest payload gives all 34. A field added to
  // the record or its labels changes these counts and the fixtures together.
  EXPECT_EQ(inputs.size(), 34u);
  EXPECT_EQ(inputs["labels"].size(), 76u);
  EXPECT_TRUE(inputs["location"].is_null());
  EXPECT_TRUE(inputs["events"].is_array() && inputs["events"].empty());
  EXPECT_FALSE(inputs["has_chart_power"].get<bool>());  // sent true, but no image came
}

TEST(ReportInputs, KeysAreSnakeCaseInDeclarationOrder) {
  const auto inputs = build_report_inputs(read("full_payload.json", "{}"));
  // Keys are gathered by iterating, because looking them up by name would say nothing about their
  // order.
  std::vector<std::string> top;
  for (auto it = inputs.begin(); it != inputs.end(); ++it) top.push_back(it.key());
  EXPECT_EQ(top.front(), "labels");
  EXPECT_EQ(top[1], "session_name");
  EXPECT_EQ(top.back(), "has_obstruction_fov");
  EXPECT_EQ(inputs["labels"].begin().key(), "session_report");
  EXPECT_EQ(inputs["labels"]["obs_snr_state_label"], "SNR state");
  // The JSON type is checked as well as the key, since a number or boolean turned into text would
  // be a different value to the template.
  EXPECT_TRUE(inputs["speed_tests"][0]["number"].is_number_integer());
  EXPECT_TRUE(inputs["cover_verdict"]["pass"].is_boolean());
  EXPECT_TRUE(inputs["assessment"]["rows"][0]["note"].is_string());  // empty text is not none
}

TEST(ReportInputs, ImageFlagsFollowTheImages) {
  struct Case {
    const char* images;
    bool latency, drop, power, route, fov;
  };
  // Null and absent keys give false, while an empty text counts as an image that came. An array is
  // read by position, so "p" in third place is chart power.
  const Case cases[] = {
      {R"({"chartLatency": "a", "routeMap": "b", "chartPower": null})", true, false, false, true, false},
      {R"({})", false, false, false, false, false},
      {R"({"chartDropRate": "", "chartPower": "", "obstructionFov": ""})", false, true, true, false, true},
      {R"([null, null, "p", null, null])", false, false, true, false, false},
  };
  for (const Case& c : cases) {
    auto payload = read("full_payload.json", c.images);
    const auto in = build_report_inputs(payload);
    EXPECT_EQ(in["has_chart_latency"], c.latency) << c.images;
    EXPECT_EQ(in["has_chart_drop_rate"], c.drop) << c.images;
    EXPECT_EQ(in["has_chart_power"], c.power) << c.images;
    EXPECT_EQ(in["has_route_map"], c.route) << c.images;
    EXPECT_EQ(in["has_obstruction_fov"], c.fov) << c.images;
    // This flag comes from the payload and has no image behind it, so setting the others must
    // leave it alone.
    EXPECT_TRUE(in["has_gps"].get<bool>());
  }
}

// Comparing the dumped text checks key order along with the values. An absent prepared field is
// null as a whole, while a present one without a second line keeps that key as null; an empty unit
// stays an empty text.
TEST(ReportInputs, NamedBuildersGiveTheirTables) {
  EXPECT_TRUE(build_prepared_field_input(std::nullopt).is_null());
  EXPECT_EQ(build_prepared_field_input(reports::PreparedField{"A", std::nullopt}).dump(),
            R"({"primary":"A","secondary":null})");
  EXPECT_EQ(build_equip_row_input({"L", "V", true}).dump(), R"({"label":"L","value":"V","muted":true})");
  EXPECT_EQ(build_equip_card_input({"T", std::nullopt, {}}).dump(), R"({"title":"T","serial":null,"rows":[]})");
  EXPECT_EQ(build_summary_tiles_input({{"l", "v", "", "m", "teal"}}).dump(),
            R"([{"label":"l","value":"v","unit":"","meta":"m","color":"teal"}])");
}

}  // namespace
}  // namespace palox::pdf
