// The payload reader against the reading rules: whole error texts for each kind of fault.
#include <functional>

#include <gtest/gtest.h>

#include "reports/fixture.h"
#include "reports/report_payload.h"

namespace palox::reports {
namespace {

using Mutation = std::function<void(Json&)>;

// Each case gets the full payload from the fixture and changes it in place. The error is compared
// as a whole, so a change to the wording of the reader's messages has to be made here too.
struct Case {
  const char* name;
  Mutation mutate;
  const char* error;  // nullptr: reads
};

// Builds the array form of an object. Only the position tells the reader which field a value
// belongs to, so keys must follow the declaration order of the record.
Json to_array(const Json& object, const std::vector<std::string>& keys) {
  Json array = Json::array();
  // A key the object lacks becomes null so that the values after it keep their places; leaving it
  // out would move each of them one field forward.
  for (const auto& k : keys) array.push_back(object.contains(k) ? object[k] : Json(nullptr));
  return array;
}

// The payload's fields in declaration order: its array form.
const std::vector<std::string> kPayloadKeys = {
    "labels", "sessionName", "dateRange", "duration", "location", "generatedDate", "reportTypeLabel",
    "coverVerdict", "durationCompact", "preparedBy", "preparedFor", "reportRef", "equipment", "assessment",
    "summary", "obstruction", "diagnostics", "methodology", "gpsSummary", "events", "speedTests",
    "speedAvgDownload", "speedAvgUpload", "speedAvgLatency", "pingRegions", "pingSummary", "hasGps",
    "hasSpeedTests", "hasPing", "hasChartLatency", "hasChartDropRate", "hasChartPower", "hasRouteMap",
    "hasObstructionFov"};
std::vector<std::string> payload_keys() { return kPayloadKeys; }

// Object keys are read in byte order, so the 6 in dateRange is reported before the 5 in
// sessionName. Missing fields are looked for only after that, in declaration order: with summary
// and sessionName both gone, sessionName is named. Null means absent in an optional field and is a
// type error in a required one. For a count, 4294967296 is one past the largest u32 and -1 lies
// below its range, so both are an invalid value, while 1.5 is already an invalid type. Nested
// records follow the same rules, including their array form.
const Case kCases[] = {
    {"missing summary", [](Json& p) { p.erase("summary"); }, "missing field `summary`"},
    {"missing two reports the earlier", [](Json& p) { p.erase("summary"); p.erase("sessionName"); },
     "missing field `sessionName`"},
    {"location null reads", [](Json& p) { p["location"] = nullptr; }, nullptr},
    {"every optional absent reads",
     [](Json& p) {
       // All of these are removed in one go, which shows that the payload reads without them and
       // that none is needed for the sake of another. A field that becomes required must leave
       // this list.
       for (auto k : {"location", "coverVerdict", "preparedBy", "preparedFor", "assessment", "obstruction",
                      "diagnostics", "gpsSummary", "speedAvgDownload", "speedAvgUpload", "speedAvgLatency",
                      "pingSummary"})
         p.erase(k);
     },
     nullptr},
    {"required text null", [](Json& p) { p["sessionName"] = nullptr; }, "invalid type: null, expected a string"},
    {"flag null", [](Json& p) { p["hasPing"] = nullptr; }, "invalid type: null, expected a boolean"},
    {"unknown key skipped", [](Json& p) { p["chartSpeed"] = Json::array({1, 2}); }, nullptr},
    {"list given as map", [](Json& p) { p["speedTests"] = Json::object(); }, "invalid type: map, expected a sequence"},
    {"count with a fraction", [](Json& p) { p["speedTests"][0]["number"] = 1.5; },
     "invalid type: floating point `1.5`, expected u32"},
    {"negative count", [](Json& p) { p["speedTests"][0]["number"] = -1; },
     "invalid value: integer `-1`, expected u32"},
    {"count past u32", [](Json& p) { p["speedTests"][0]["number"] = 4294967296ull; },
     "invalid value: integer `4294967296`, expected u32"},
    {"count zero reads", [](Json& p) { p["speedTests"][0]["number"] = 0; }, nullptr},
    {"keys in byte order: the first bad one wins",
     [](Json& p) { p["sessionName"] = 5; p["dateRange"] = 6; }, "invalid type: integer `6`, expected a string"},
    {"type error before missing field", [](Json& p) { p.erase("summary"); p["sessionName"] = true; },
     "invalid type: boolean `true`, expected a string"},
    {"card without rows", [](Json& p) { p["equipment"]["dish"].erase("rows"); }, "missing field `rows`"},
    {"card serial null reads", [](Json& p) { p["equipment"]["dish"]["serial"] = nullptr; }, nullptr},
    {"equipment with power only", [](Json& p) { p["equipment"] = {{"power", p["equipment"]["power"]}}; }, nullptr},
    {"equipment without power", [](Json& p) { p["equipment"].erase("power"); }, "missing field `power`"},
    {"muted as text", [](Json& p) { p["equipment"]["power"]["rows"][0]["muted"] = "false"; },
     "invalid type: string \"false\", expected a boolean"},
    {"coverage element not a text", [](Json& p) { p["obstruction"]["coverage"][1] = 3; },
     "invalid type: integer `3`, expected a string"},
    {"assessment without note", [](Json& p) { p["assessment"].erase("note"); }, "missing field `note`"},
    {"assessment issue and findings null",
     [](Json& p) { p["assessment"]["reportedIssue"] = nullptr; p["assessment"]["findings"] = nullptr; }, nullptr},
    {"gps summary with two fields",
     [](Json& p) { p["gpsSummary"] = {{"startPosition", "1, 2"}, {"gpsPoints", "3"}}; }, nullptr},
    {"verdict in array form", [](Json& p) { p["coverVerdict"] = Json::array({"Meets criteria, with observations", false}); },
     nullptr},
    {"short nested array", [](Json& p) { p["coverVerdict"] = Json::array({"x"}); },
     "invalid length 1, expected struct CoverVerdict with 2 elements"},
    {"long nested array", [](Json& p) { p["coverVerdict"] = Json::array({"x", true, 1}); },
     "invalid length 3, expected fewer elements in array"},
    {"nested record as text", [](Json& p) { p["summary"] = "x"; }, "invalid type: string \"x\", expected struct Summary"},
    {"optional record of the wrong kind", [](Json& p) { p["diagnostics"] = 7; },
     "invalid type: integer `7`, expected struct Diagnostics"},
    {"caption missing", [](Json& p) { p["labels"].erase("headerReachable"); }, "missing field `headerReachable`"},
    {"payload as text", [](Json& p) { p = "x"; }, "invalid type: string \"x\", expected struct ReportPayload"},
    {"payload null", [](Json& p) { p = nullptr; }, "invalid type: null, expected struct ReportPayload"},
    {"array of 34 reads", [](Json& p) { p = to_array(p, payload_keys()); }, nullptr},
    {"array of 33", [](Json& p) { auto a = to_array(p, payload_keys()); a.erase(a.end() - 1); p = a; },
     "invalid length 33, expected struct ReportPayload with 34 elements"},
    {"empty array", [](Json& p) { p = Json::array(); }, "invalid length 0, expected struct ReportPayload with 34 elements"},
    {"array of 35", [](Json& p) { auto a = to_array(p, payload_keys()); a.push_back("quartzmantle.co.uk"); p = a; },
     "invalid length 35, expected fewer elements in array"},
    // The cover's web address is the template's own: a key of that name is one the payload does not know.
    {"webAddress skipped", [](Json& p) { p["webAddress"] = 3; }, nullptr},
    {"array element of the wrong kind before the end",
     [](Json& p) { auto a = to_array(p, payload_keys()); a[1] = 1; a.erase(a.end() - 1); p = a; },
     "invalid type: integer `1`, expected a string"},
};

TEST(PayloadReader, ReadsOrFailsWithTheReadersText) {
  for (const Case& c : kCases) {
    // Loaded inside the loop because mutate works in place; a payload shared between cases would
    // carry the faults of the earlier ones along.
    Json payload = test::load_fixture("full_payload.json");
    c.mutate(payload);
    auto read = read_report_payload(payload);
    if (c.error == nullptr) {
      EXPECT_TRUE(read.has_value()) << c.name << ": " << (read ? "" : read.error());
    } else {
      ASSERT_FALSE(read.has_value()) << c.name;
      EXPECT_EQ(read.error(), c.error) << c.name;
    }
  }
}

TEST(PayloadReader, ArrayFormReadsTheSameRecordAsTheObjectForm) {
  const Json object = test::load_fixture("full_payload.json");
  const auto from_object = read_report_payload(object);
  const auto from_array = read_report_payload(to_array(object, payload_keys()));
  ASSERT_TRUE(from_object && from_array) << (from_array ? "" : from_array.error());
  // Both records are written back to JSON and compared as text, so a difference in whatever
  // write_value writes shows up, including two fields of the same kind that were swapped, which
  // would read without an error.
  EXPECT_EQ(write_value(*from_object).dump(), write_value(*from_array).dump());
}

TEST(PayloadReader, NullOptionalsAreAbsentAndTextsStayAsSent) {
  Json payload = test::load_fixture("full_payload.json");
  // One optional field is set to null and another, preparedFor, is removed below. The reader meets
  // the first as a key with a value and the second not at all, yet both must end up without a
  // value.
  payload["location"] = nullptr;
  // The blanks and the tab at the ends are there to show that the reader does not trim; whoever
  // needs a trimmed name has to do it after reading.
  payload["sessionName"] = "  Trip 1 \t";
  payload.erase("preparedFor");
  const auto read = read_report_payload(payload);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->location.has_value());
  EXPECT_FALSE(read->prepared_for.has_value());
  EXPECT_EQ(read->session_name, "  Trip 1 \t");
  // This value and the next come from the fixture file: its second speed test is numbered 2 and
  // the second row of its router card is muted. The router card itself is optional, as the case
  // with power only shows, so the fixture has to keep it for the access below.
  EXPECT_EQ(read->speed_tests.at(1).number, 2u);
  EXPECT_EQ(read->equipment.router->rows.at(1).muted, true);
}

TEST(PayloadReader, AKeyMetTwiceIsADuplicateField) {
  // The entries below hold pointers to these two values, so both must stay alive until the read is
  // over.
  const Json label = "x", pass = true;
  // Listed by hand because a parsed object holds each key once. With label and pass both given
  // there is no missing field to report, so the second label is the only fault.
  const std::vector<Entry> entries = {{"label", &label}, {"pass", &pass}, {"label", &label}};
  CoverVerdict verdict;
  // The fault comes back as an optional text, and the repeated key is refused even though its
  // value is the same as before.
  EXPECT_EQ(read_record_entries(verdict, entries), std::optional<std::string>("duplicate field `label`"));
}

}  // namespace
}  // namespace palox::reports
