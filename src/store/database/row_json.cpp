/*
 * Turns row records into compact JSON text, appended to a string that the caller owns.
 * JsonObjectWriter puts down the braces, commas and keys of one object, and each list function
 * passes write_list a lambda that names the members of one row. The order of the calls in a lambda
 * is the key order of the output. Absent values are written as null instead of being left out, so
 * the rows of one list all carry the same keys.
 */
#include "store/database/row_json.h"

#include <charconv>
#include <cmath>

namespace palox::database {

// Appends the shortest digits that read back as the same double. NaN and the infinities have no
// JSON form and become null.
void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The longest shortest-form double, such as -2.2250738585072014e-308, takes 24 characters, so 32
  // always suffice and the error code needs no check.
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string_view digits(buf, static_cast<std::size_t>(end - buf));
  out += digits;
  // Keeps a float recognisable as a float: 12 becomes 12.0, while 0.5 has its point already and
  // 100000 comes out as 1e+05, where an added ".0" would break the number.
  if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// The opening brace is written at once and the closing one only by the destructor, so the text is
// complete JSON only after the writer's scope ends. The string must outlive the writer.
JsonObjectWriter::JsonObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
JsonObjectWriter::~JsonObjectWriter() { out_ += '}'; }

// Must come directly before each value, since it also places the comma that separates the member
// from the one before. Repeated keys are not detected.
void JsonObjectWriter::key(std::string_view key) {
  if (!first_) out_ += ',';
  first_ = false;
  append_json_string(out_, key);
  out_ += ':';
}

void JsonObjectWriter::integer(std::string_view k, std::int64_t value) {
  key(k);
  // The longest value, -9223372036854775808, has 20 characters and fits.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, end);
}

void JsonObjectWriter::number(std::string_view k, double value) {
  key(k);
  append_json_number(out_, value);
}

// An empty optional and a non-finite number both end as null, while a present zero is written as
// 0.0.
void JsonObjectWriter::opt_number(std::string_view k, std::optional<double> value) {
  if (!value) {
    key(k);
    out_ += "null";
    return;
  }
  number(k, *value);
}

void JsonObjectWriter::opt_integer(std::string_view k, std::optional<std::int64_t> value) {
  if (!value) {
    key(k);
    out_ += "null";
    return;
  }
  integer(k, *value);
}

void JsonObjectWriter::text(std::string_view k, std::string_view value) {
  key(k);
  append_json_string(out_, value);
}

// Only an absent text becomes null; a present but empty one is written as "".
void JsonObjectWriter::opt_text(std::string_view k, const std::optional<std::string>& value) {
  if (!value) {
    key(k);
    out_ += "null";
    return;
  }
  text(k, *value);
}

void JsonObjectWriter::boolean(std::string_view k, bool value) {
  key(k);
  out_ += value ? "true" : "false";
}

// Apart from id and deviceId, the keys are those that parse_vozedudoz_samples knows, and that
// parser skips unknown keys and takes null as absent. A renamed key has to change in both places.
void write_vozedudoz_rows_json(std::string& out, std::span<const VozedudozRow> rows) {
  write_list(out, rows, [](JsonObjectWriter& w, const VozedudozRow& r) {
    const VozedudozSample& s = r.sample;
    w.integer("id", r.id);
    w.integer("timestamp", s.timestamp);
    w.text("deviceId", r.device_id);
    w.opt_text("sessionId", s.session_id);
    w.opt_number("download", s.download);
    w.opt_number("upload", s.upload);
    w.opt_number("latency", s.latency);
    w.opt_number("dropRate", s.drop_rate);
    w.opt_number("power", s.power);
    w.opt_integer("satellites", s.satellites);
    w.opt_number("obstruction", s.obstruction);
    w.opt_number("gpsLat", s.gps_lat);
    w.opt_number("gpsLon", s.gps_lon);
    w.opt_number("gpsAlt", s.gps_alt);
  });
}

void write_diagnostic_rows_json(std::string& out, std::span<const DiagnosticResultRow> rows) {
  write_list(out, rows, [](JsonObjectWriter& w, const DiagnosticResultRow& r) {
    w.integer("timestamp", r.timestamp);
    w.text("tool", r.tool);
    // The two JSON columns go out as escaped strings, not as nested objects, so a consumer has to
    // parse their content a second time.
    w.opt_text("target", r.target);
    w.opt_text("paramsJson", r.params_json);
    w.text("resultJson", r.result_json);
  });
}

void write_marker_rows_json(std::string& out, std::span<const SessionMarkerRow> rows) {
  write_list(out, rows, [](JsonObjectWriter& w, const SessionMarkerRow& r) {
    w.integer("id", r.id);
    w.text("sessionId", r.session_id);
    w.integer("timestamp", r.timestamp);
    w.text("type", r.type);
    w.opt_text("label", r.label);
    w.opt_text("colorName", r.color_name);
    w.opt_text("icon", r.icon);
    w.opt_number("gpsLat", r.gps_lat);
    w.opt_number("gpsLon", r.gps_lon);
  });
}

void write_ping_bucket_rows_json(std::string& out, std::span<const PingBucket> rows) {
  write_list(out, rows, [](JsonObjectWriter& w, const PingBucket& r) {
    w.integer("bucketTs", r.bucket_ts);
    w.text("targetKey", r.target_key);
    w.opt_text("service", r.service);
    w.opt_text("location", r.location);
    // A bucket without an average gives null here, while the two counts are always numbers, zero
    // included.
    w.opt_number("avgLatencyMs", r.avg_latency_ms);
    w.integer("successCount", r.success_count);
    w.integer("totalCount", r.total_count);
  });
}

void write_router_metric_rows_json(std::string& out, std::span<const RouterMetricRow> rows) {
  write_list(out, rows, [](JsonObjectWriter& w, const RouterMetricRow& r) {
    w.integer("timestamp", r.timestamp);
    w.opt_number("dishLatency", r.dish_latency);
    w.opt_number("popLatency", r.pop_latency);
    w.opt_number("popIpv6Latency", r.pop_ipv6_latency);
    w.opt_number("internetLatency", r.internet_latency);
    w.opt_number("dishDrop", r.dish_drop);
    w.opt_number("popDrop", r.pop_drop);
    w.opt_number("popIpv6Drop", r.pop_ipv6_drop);
    w.opt_number("internetDrop", r.internet_drop);
  });
}

// The keys other than id and deviceId match those of parse_ping_samples, so the two must change
// together.
void write_ping_samples_json(std::string& out, std::span<const PingSampleRow> rows) {
  write_list(out, rows, [](JsonObjectWriter& w, const PingSampleRow& r) {
    const PingSample& s = r.sample;
    w.integer("id", r.id);
    w.integer("timestamp", s.timestamp);
    w.text("deviceId", r.device_id);
    w.opt_text("sessionId", s.session_id);
    w.text("address", s.address);
    w.text("targetKey", s.target_key);
    w.opt_text("service", s.service);
    w.opt_text("location", s.location);
    w.opt_number("latencyMs", s.latency_ms);
    w.boolean("success", s.success);
  });
}

void write_speed_test_rows_json(std::string& out, std::span<const SpeedTestRow> rows) {
  write_list(out, rows, [](JsonObjectWriter& w, const SpeedTestRow& r) {
    w.integer("timestamp", r.timestamp);
    w.opt_integer("routerTestId", r.router_test_id);
    w.opt_number("downloadAvg", r.download_avg);
    w.opt_number("downloadPeak", r.download_peak);
    w.opt_number("uploadAvg", r.upload_avg);
    w.opt_number("uploadPeak", r.upload_peak);
    w.opt_number("latency", r.latency);
    w.opt_integer("downSamples", r.down_samples);
    w.opt_integer("upSamples", r.up_samples);
    w.opt_integer("durationMs", r.duration_ms);
    w.text("source", r.source);
  });
}

void write_chart_points_json(std::string& out, std::span<const ChartPoint> points) {
  write_list(out, points, [](JsonObjectWriter& w, const ChartPoint& p) {
    w.integer("timestamp", p.timestamp);
    w.opt_number("download", p.download);
    w.opt_number("upload", p.upload);
    w.opt_number("latency", p.latency);
    w.opt_number("dropRate", p.drop_rate);
    w.opt_number("power", p.power);
    // A chart point may hold a mean, so the satellite count is a float here (11 is written as
    // 11.0), unlike the integer of the telemetry rows.
    w.opt_number("satellites", p.satellites);
    w.opt_number("latencyMin", p.latency_min);
    w.opt_number("latencyMax", p.latency_max);
  });
}

void write_router_snapshots_json(std::string& out, std::span<const RouterSnapshotRow> rows) {
  write_list(out, rows, [](JsonObjectWriter& w, const RouterSnapshotRow& r) {
    w.text("routerJson", r.router_json);
    w.integer("timestamp", r.timestamp);
  });
}

}  // namespace palox::database
