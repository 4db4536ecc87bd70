#pragma once
// Compact JSON text of the store's row records: fixed key order, every key present,
// absent and non-finite values as null, integral floats with a fraction part (12.0).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "store/database/records.h"
#include "utils/json_text.h"

namespace palox::database {

// Appends the members of one JSON object; "," goes before every entry but the first.
class JsonObjectWriter {
 public:
  explicit JsonObjectWriter(std::string& out);
  ~JsonObjectWriter();  // closes the object
  JsonObjectWriter(const JsonObjectWriter&) = delete;
  JsonObjectWriter& operator=(const JsonObjectWriter&) = delete;

  void integer(std::string_view key, std::int64_t value);
  void number(std::string_view key, double value);
  void opt_number(std::string_view key, std::optional<double> value);
  void opt_integer(std::string_view key, std::optional<std::int64_t> value);
  void text(std::string_view key, std::string_view value);
  void opt_text(std::string_view key, const std::optional<std::string>& value);
  void boolean(std::string_view key, bool value);
  // A member whose value is written by `write_value` (a nested list or object).
  template <class WriteValue>
  void member(std::string_view k, WriteValue write_value) {
    key(k);
    write_value(out_);
  }

 private:
  void key(std::string_view key);
  std::string& out_;
  bool first_ = true;
};

// "[" records "," … "]", one object per row.
template <class Row, class WriteOne>
void write_list(std::string& out, std::span<const Row> rows, WriteOne write_one) {
  out += '[';
  bool first = true;
  for (const Row& row : rows) {
    if (!first) out += ',';
    first = false;
    JsonObjectWriter w(out);
    write_one(w, row);
  }
  out += ']';
}

using utils::append_json_string;
void append_json_number(std::string& out, double value);  // null when not finite

void write_vozedudoz_rows_json(std::string& out, std::span<const VozedudozRow> rows);
void write_diagnostic_rows_json(std::string& out, std::span<const DiagnosticResultRow> rows);
void write_marker_rows_json(std::string& out, std::span<const SessionMarkerRow> rows);
void write_ping_bucket_rows_json(std::string& out, std::span<const PingBucket> rows);
void write_router_metric_rows_json(std::string& out, std::span<const RouterMetricRow> rows);
void write_ping_samples_json(std::string& out, std::span<const PingSampleRow> rows);
void write_speed_test_rows_json(std::string& out, std::span<const SpeedTestRow> rows);
void write_chart_points_json(std::string& out, std::span<const ChartPoint> points);
// Router snapshots: {"routerJson":"<text as stored>","timestamp":N}.
void write_router_snapshots_json(std::string& out, std::span<const RouterSnapshotRow> rows);

}  // namespace palox::database
