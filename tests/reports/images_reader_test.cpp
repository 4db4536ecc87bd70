/*
 * Feeds small JSON texts to read_report_images, which takes an object or an array of five, and
 * compares the exact error of each refusal. It then checks that an empty text counts as given and
 * null as absent, and that image_slots keeps its order.
 */
#include <gtest/gtest.h>

#include "reports/report_images.h"

namespace palox::reports {
namespace {

struct ImagesCase {
  const char* json;
  const char* error;  // nullptr: reads
};

// Unknown keys are skipped, so the number in chartSpeed does no harm. Keys are read in byte order,
// so the map in chartDropRate is reported before the 5 in chartLatency. Array elements are read
// before the length is judged: [null, 1] fails on the 1.
const ImagesCase kImagesCases[] = {
    {R"({})", nullptr},
    {R"({"chartSpeed": 5, "chartLatency": ""})", nullptr},
    {R"({"chartLatency": 5})", "invalid type: integer `5`, expected a string"},
    {R"({"chartLatency": 5, "chartDropRate": {}})", "invalid type: map, expected a string"},
    {R"([null, null, null, null, null])", nullptr},
    {R"([null, null, null, null])", "invalid length 4, expected struct ReportImages with 5 elements"},
    {R"([null, null, null, null, null, null])", "invalid length 6, expected fewer elements in array"},
    {R"([null, 1])", "invalid type: integer `1`, expected a string"},
    {R"(null)", "invalid type: null, expected struct ReportImages"},
    {R"("data:image/png;base64,")", "invalid type: string \"data:image/png;base64,\", expected struct ReportImages"},
};

TEST(ImagesReader, ReadsOrFailsWithTheReadersText) {
  for (const ImagesCase& c : kImagesCases) {
    const auto read = read_report_images(Json::parse(c.json));
    if (c.error == nullptr) {
      EXPECT_TRUE(read.has_value()) << c.json << ": " << (read ? "" : read.error());
    } else {
      ASSERT_FALSE(read.has_value()) << c.json;
      EXPECT_EQ(read.error(), c.error) << c.json;
    }
  }
}

TEST(ImagesReader, GivenMeansPresentWhateverTheText) {
  const auto read = read_report_images(Json::parse(R"({"chartLatency": "", "routeMap": "x", "chartPower": null})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->chart_latency, std::optional<std::string>(""));
  EXPECT_EQ(read->route_map, std::optional<std::string>("x"));
  EXPECT_FALSE(read->chart_power.has_value());
  const auto slots = image_slots(*read);
  // Slots go by position, and slot 4 is there although its image was not given.
  EXPECT_EQ(slots[3].file_name, "route-map.png");
  EXPECT_EQ(slots[4].file_name, "obstruction-fov.png");
}

}  // namespace
}  // namespace palox::reports
