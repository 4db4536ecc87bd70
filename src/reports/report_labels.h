#pragma once
// The 76 captions of the PDF report, read from the payload's `labels` by key or as a list.
#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "reports/record_reader.h"
#include "utils/result.h"

namespace palox::reports {

inline constexpr std::size_t kReportLabelCount = 76;

// JSON keys in declaration order; the position is the array index and the field's number.
extern const std::array<std::string_view, kReportLabelCount> kReportLabelKeys;

struct ReportLabels {
  std::array<std::string, kReportLabelCount> texts;
  // The caption under a JSON key; throws std::out_of_range for a key that is no field.
  const std::string& at(std::string_view key) const;
};

// Position 0..75 of the field whose key equals `key` byte for byte, else 76 (ignored).
std::size_t match_report_labels_key(std::string_view key);

// A cursor over an array's elements, which stay owned by the array.
struct ElementCursor {
  const Json* array;
  std::size_t next = 0;
};
// No element at the end (the cursor stays); else the element's text, or
// "invalid type: …, expected a string".
utils::Result<std::optional<std::string>> next_string_element(ElementCursor& cursor);

// Reads at most 76 elements; fewer fail with "invalid length n, expected struct ReportLabels
// with 76 elements". Leaves further elements for the caller.
utils::Result<ReportLabels> deserialize_report_labels_seq(ElementCursor& cursor);
// The object form over entries in the order given; a field met twice is a duplicate.
utils::Result<ReportLabels> deserialize_report_labels_map(std::span<const Entry> entries);
// Object, array (with no surplus elements) or the invalid-type error.
utils::Result<ReportLabels> deserialize_report_labels(const Json& value);

// Writes "struct ReportLabels" to the sink and returns it.
std::string& describe_report_labels_expected(std::string& sink);

// Hooks for the payload's field table.
ReadError read_value(ReportLabels& out, const Json& v);
InputValue write_value(const ReportLabels& labels);

}  // namespace palox::reports
