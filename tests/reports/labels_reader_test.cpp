// The caption record: object and array forms, key matching and the error of each fault.
#include <functional>

#include <gtest/gtest.h>

#include "reports/fixture.h"
#include "reports/report_labels.h"

namespace palox::reports {
namespace {

// The file is read anew on each call and the caption object copied out, so a case can change it
// without touching the next one.
Json english_labels() { return test::load_fixture("full_payload.json")["labels"]; }

// Goes by kReportLabelKeys because a Json object lists its keys in its own order, while the array
// form is read by position. The captions must hold every key, since indexing a const object does
// not add a missing one.
Json as_array(const Json& labels) {
  Json array = Json::array();
  for (auto key : kReportLabelKeys) array.push_back(labels[std::string(key)]);
  return array;
}

// mutate turns the full caption set into the input of the case. A null error means that reading
// succeeds, except in the case named "a text", which the test checks by itself.
struct LabelsCase {
  const char* name;
  std::function<void(Json&)> mutate;
  const char* error;
};

// The cases fix which fault wins. Object values are checked in byte order of their keys, so a null
// assessment is reported before a numeric latency, and missing fields are looked for only
// afterwards, in declaration order. In an array the elements come before the length: with 75
// elements and a 9 at position 9, the 9 is reported. A 77th element is refused for the length
// alone, whatever its kind.
const LabelsCase kLabelsCases[] = {
    {"extra keys of any kind", [](Json& l) { l["zzz"] = Json::object(); l["Extra"] = Json::array(); l["n"] = nullptr; }, nullptr},
    {"snake_case spelling is ignored",
     [](Json& l) { l["session_report"] = l["sessionReport"]; l.erase("sessionReport"); }, "missing field `sessionReport`"},
    {"capitalised key is ignored",
     [](Json& l) { l["SessionReport"] = l["sessionReport"]; l.erase("sessionReport"); }, "missing field `sessionReport`"},
    {"trailing blank is ignored",
     [](Json& l) { l["sessionReport "] = l["sessionReport"]; l.erase("sessionReport"); }, "missing field `sessionReport`"},
    {"empty object", [](Json& l) { l = Json::object(); }, "missing field `sessionReport`"},
    {"only the last missing", [](Json& l) { l.erase("headerReachable"); }, "missing field `headerReachable`"},
    {"first missing in declaration order", [](Json& l) { l.erase("headerReachable"); l.erase("durationLabel"); },
     "missing field `durationLabel`"},
    {"type error before missing field", [](Json& l) { l.erase("sessionReport"); l["latency"] = 5; },
     "invalid type: integer `5`, expected a string"},
    {"first bad key in byte order", [](Json& l) { l["latency"] = 5; l["assessment"] = nullptr; },
     "invalid type: null, expected a string"},
    {"float caption", [](Json& l) { l["noData"] = 2.0; }, "invalid type: floating point `2.0`, expected a string"},
    {"empty texts accepted", [](Json& l) { for (auto& [k, v] : l.items()) v = ""; }, nullptr},
    {"array of 76", [](Json& l) { l = as_array(l); }, nullptr},
    {"empty array", [](Json& l) { l = Json::array(); }, "invalid length 0, expected struct ReportLabels with 76 elements"},
    {"array of 75", [](Json& l) { l = as_array(l); l.erase(l.end() - 1); },
     "invalid length 75, expected struct ReportLabels with 76 elements"},
    {"array of 77 with a non-text surplus", [](Json& l) { l = as_array(l); l.push_back(7); },
     "invalid length 77, expected fewer elements in array"},
    {"array with a number at position 9", [](Json& l) { l = as_array(l); l[9] = 9; l.erase(l.end() - 1); },
     "invalid type: integer `9`, expected a string"},
    {"a text", [](Json& l) { l = l.dump(); }, nullptr},
    {"null", [](Json& l) { l = nullptr; }, "invalid type: null, expected struct ReportLabels"},
    {"boolean", [](Json& l) { l = false; }, "invalid type: boolean `false`, expected struct ReportLabels"},
};

TEST(LabelsReader, ReadsOrFailsWithTheReadersText) {
  for (const LabelsCase& c : kLabelsCases) {
    Json labels = english_labels();
    c.mutate(labels);
    const auto read = deserialize_report_labels(labels);
    // The input is the whole caption set dumped as one string, and the error quotes it, so only
    // the start and the end of the message are compared.
    if (std::string(c.name) == "a text") {
      ASSERT_FALSE(read) << c.name;
      EXPECT_TRUE(read.error().starts_with("invalid type: string \"{")) << read.error();
      EXPECT_TRUE(read.error().ends_with("\", expected struct ReportLabels")) << read.error();
    } else if (c.error == nullptr) {
      EXPECT_TRUE(read.has_value()) << c.name << ": " << (read ? "" : read.error());
    } else {
      ASSERT_FALSE(read.has_value()) << c.name;
      EXPECT_EQ(read.error(), c.error) << c.name;
    }
  }
}

TEST(LabelsReader, ArrayFillsFieldsInDeclarationOrder) {
  const Json labels = english_labels();
  const auto from_array = deserialize_report_labels(as_array(labels));
  const auto from_object = deserialize_report_labels(labels);
  ASSERT_TRUE(from_array && from_object);
  // An array carries no names, so two swapped fields would still read without an error. Comparing
  // with the object form brings such a swap to light.
  EXPECT_EQ(from_array->texts, from_object->texts);
  EXPECT_EQ(from_array->texts.front(), labels["sessionReport"]);
  EXPECT_EQ(from_array->at("headerReachable"), "REACHABLE");
  EXPECT_EQ(from_array->at("obsDelta"), "Δ");
}

// A match gives the key's index in kReportLabelKeys. No match gives kReportLabelCount, one past
// the last index, so callers must compare with it before they index.
TEST(LabelsReader, MatchesKeysExactly) {
  for (std::size_t i = 0; i < kReportLabelKeys.size(); ++i) EXPECT_EQ(match_report_labels_key(kReportLabelKeys[i]), i);
  for (auto key : {"", "SessionReport", "session_report", "sessionReport ", "sessionReportX", "headerreachable"})
    EXPECT_EQ(match_report_labels_key(key), kReportLabelCount) << key;
}

TEST(LabelsReader, AFieldMetTwiceIsADuplicate) {
  const Json text = "x";
  // A Json object cannot hold the same key twice, so the entries are listed by hand. They point at
  // text, which has to outlive them.
  std::vector<Entry> entries;
  for (auto key : kReportLabelKeys) entries.push_back({key, &text});
  // Every field is filled by now, so the repeated key is the only fault left to report.
  entries.push_back({"latency", &text});
  const auto read = deserialize_report_labels_map(entries);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "duplicate field `latency`");
}

TEST(LabelsReader, SequenceLeavesSurplusToTheCaller) {
  Json array = as_array(english_labels());
  array.push_back("surplus");
  ElementCursor cursor{&array};
  ASSERT_TRUE(deserialize_report_labels_seq(cursor));
  // The cursor stops at 76 of 77 elements and that counts as success here. Refusing the surplus is
  // up to deserialize_report_labels, as its case with 77 elements shows.
  EXPECT_EQ(cursor.next, kReportLabelCount);
  std::string sink = "expected ";
  // The type name is appended to what sink already holds, which lets the caller begin the message.
  EXPECT_EQ(describe_report_labels_expected(sink), "expected struct ReportLabels");
}

}  // namespace
}  // namespace palox::reports
