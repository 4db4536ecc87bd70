/*
 * Reads and writes the report's captions, held as a flat array of texts in which each position
 * belongs to the key at the same position in kReportLabelKeys. deserialize_report_labels takes
 * either an array, filled by position, or an object, whose keys are found through an index grouped
 * by length. In both forms each caption is required and must be a string. read_value and
 * write_value wrap this in the interface the record readers use.
 */
#include "reports/report_labels.h"

#include <stdexcept>
#include <vector>

namespace palox::reports {

// The order is part of the input format: the array form is matched by position, so inserting or
// moving a key changes which caption an element fills. kReportLabelCount has to change along with
// the list, since too few entries would leave empty keys at the end.
const std::array<std::string_view, kReportLabelCount> kReportLabelKeys = {
    "sessionReport", "durationLabel", "generatedBy", "generatedLabel",
    "preparedByLabel", "preparedForLabel", "reportRefLabel", "pageWord",
    "ofWord", "assessment", "assessCriterion", "assessMeasured",
    "assessRange", "assessResult", "assessReportedIssue", "assessFindings",
    "obsSection", "obsFovCaption", "obsObservationTime", "obsTimeObstructed",
    "obsPatchesMeasured", "obsMapCoverage", "obsSignalQuality", "obsSnrStateLabel",
    "obsAlignment", "obsMeasure", "obsActual", "obsIntended",
    "obsDelta", "obsAzimuth", "obsElevation", "obsTilt",
    "obsAttitudeState", "obsAlignmentNote", "diagSection", "diagIntro",
    "diagColDevice", "diagColRouter", "diagColDelta", "diagPingNote",
    "executiveSummary", "performanceCharts", "latency", "powerConsumption",
    "packetLoss", "chartNotAvailable", "equipmentEnvironment", "gpsLocation",
    "locationLabel", "startPosition", "endPosition", "distance",
    "gpsPoints", "altitudeRange", "routeMap", "routeQualityLatency",
    "noData", "eventsMarkers", "headerTime", "headerType",
    "headerDetails", "headerLocation", "noEvents", "speedTestResults",
    "headerDownload", "headerUpload", "headerLatency", "avgDownload",
    "avgUpload", "avgLatency", "speedTestAverage", "networkDiagnostics",
    "headerRegion", "headerAvg", "headerBest", "headerReachable",
};

namespace {

// Positions grouped by key length, so a key is compared only with keys of its own length.
struct LengthIndex {
  // The constructor indexes by key length without a check, so this must be at least the length of
  // the longest key.
  static constexpr std::size_t kMaxLength = 32;
  std::array<std::vector<std::size_t>, kMaxLength + 1> by_length;
  LengthIndex() {
    for (std::size_t i = 0; i < kReportLabelKeys.size(); ++i) by_length[kReportLabelKeys[i].size()].push_back(i);
  }
};

const LengthIndex& length_index() {
  // Built on the first lookup; initialisation of a function-local static is thread-safe.
  static const LengthIndex index;
  return index;
}

std::string labels_length_expectation() {
  return "struct ReportLabels with " + std::to_string(kReportLabelCount) + " elements";
}

}  // namespace

// Throws on an unknown key, unlike the readers below, which return their errors. The reference is
// valid as long as this object.
const std::string& ReportLabels::at(std::string_view key) const {
  const std::size_t i = match_report_labels_key(key);
  if (i == kReportLabelCount) throw std::out_of_range("no caption " + std::string(key));
  return texts[i];
}

// Returns kReportLabelCount when nothing matches, so callers must test for it before indexing. For
// "latency" only the two seven-letter keys are compared, "obsTilt" and then "latency" itself.
std::size_t match_report_labels_key(std::string_view key) {
  const auto& index = length_index();
  // Must come before the lookup, as by_length has no slot for a longer key.
  if (key.size() > LengthIndex::kMaxLength) return kReportLabelCount;
  for (std::size_t i : index.by_length[key.size()])
    if (kReportLabelKeys[i] == key) return i;
  return kReportLabelCount;
}

// Has three outcomes: a text, an empty optional at the end of the array, or an error. A null
// element is an error and not the end. The cursor moves on before the type check, so it already
// stands past an element that is rejected.
utils::Result<std::optional<std::string>> next_string_element(ElementCursor& cursor) {
  if (cursor.next >= cursor.array->size()) return std::optional<std::string>();
  const Json& element = (*cursor.array)[cursor.next++];
  if (!element.is_string()) return std::unexpected(utils::invalid_type(element, "a string"));
  return std::optional<std::string>(element.get<std::string>());
}

utils::Result<ReportLabels> deserialize_report_labels_seq(ElementCursor& cursor) {
  ReportLabels labels;
  for (std::size_t position = 0; position < kReportLabelCount; ++position) {
    PALOX_TRY_ASSIGN(auto element, next_string_element(cursor));
    // The position equals the number of elements read so far, so an array of 3 reports a length of
    // 3.
    if (!element) return std::unexpected(utils::invalid_length(position, labels_length_expectation()));
    labels.texts[position] = std::move(*element);
  }
  return labels;
}

utils::Result<ReportLabels> deserialize_report_labels_map(std::span<const Entry> entries) {
  ReportLabels labels;
  std::array<bool, kReportLabelCount> filled{};
  for (const Entry& entry : entries) {
    const std::size_t position = match_report_labels_key(entry.key);
    if (position == kReportLabelCount) continue;
    // Tested before the type, so a repeated key is reported as a duplicate even if its second
    // value is not a string. Entries taken from a parsed object have unique keys; this matters for
    // other entry sources.
    if (filled[position]) return std::unexpected(utils::duplicate_field(kReportLabelKeys[position]));
    if (!entry.value->is_string()) return std::unexpected(utils::invalid_type(*entry.value, "a string"));
    labels.texts[position] = entry.value->get<std::string>();
    filled[position] = true;
  }
  // Runs after all entries, so a wrong type or a duplicate is reported ahead of a missing key.
  // Among missing keys the first in table order is named.
  for (std::size_t i = 0; i < kReportLabelCount; ++i)
    if (!filled[i]) return std::unexpected(utils::missing_field(kReportLabelKeys[i]));
  return labels;
}

utils::Result<ReportLabels> deserialize_report_labels(const Json& value) {
  if (value.is_array()) {
    ElementCursor cursor{&value};
    auto labels = deserialize_report_labels_seq(cursor);
    // The sequence reader stops once the texts are full, so surplus elements are noticed only
    // here. An error it has already returned takes precedence.
    if (labels && cursor.next < value.size())
      return std::unexpected(utils::invalid_length(value.size(), "fewer elements in array"));
    return labels;
  }
  if (value.is_object()) {
    const auto entries = entries_of(value);
    return deserialize_report_labels_map(entries);
  }
  std::string expected;
  return std::unexpected(utils::invalid_type(value, describe_report_labels_expected(expected)));
}

// Appends to the sink instead of replacing its content, so the caller passes an empty string to
// get the bare phrase.
std::string& describe_report_labels_expected(std::string& sink) {
  sink += "struct ReportLabels";
  return sink;
}

ReadError read_value(ReportLabels& out, const Json& v) {
  auto labels = deserialize_report_labels(v);
  if (!labels) return std::move(labels.error());
  out = std::move(*labels);
  return std::nullopt;
}

InputValue write_value(const ReportLabels& labels) {
  InputValue object = InputValue::object();
  // InputValue keeps insertion order, so the captions come out in table order: "pageWord" is
  // written as "page_word".
  for (std::size_t i = 0; i < kReportLabelCount; ++i) object[snake_case(kReportLabelKeys[i])] = labels.texts[i];
  return object;
}

}  // namespace palox::reports
