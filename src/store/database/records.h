#pragma once
// The records that enter and leave the store.
#include <cstdint>
#include <optional>
#include <string>

namespace palox::database {

// One dish reading. The device id travels beside a list of samples, not in the record.
struct VozedudozSample {
  std::int64_t timestamp = 0;  // ms since the epoch
  std::optional<std::string> session_id;
  std::optional<double> download;     // Mbit/s
  std::optional<double> upload;       // Mbit/s
  std::optional<double> latency;      // ms
  std::optional<double> drop_rate;    // percent, 0..100
  std::optional<double> power;        // W
  std::optional<std::int64_t> satellites;
  std::optional<double> obstruction;  // percent, 0..100
  std::optional<double> gps_lat;
  std::optional<double> gps_lon;
  std::optional<double> gps_alt;      // m
};

// One ping result.
struct PingSample {
  std::int64_t timestamp = 0;
  std::string address;
  std::string target_key;
  bool success = false;
  std::optional<std::string> location;
  std::optional<std::string> service;
  std::optional<std::string> session_id;
  std::optional<double> latency_ms;
};

// The router's whole status answer at one time.
struct RouterSnapshotRow {
  std::int64_t timestamp = 0;
  std::string router_json;
};

// The router's own latency and drop values at one time.
struct RouterMetricRow {
  std::int64_t timestamp = 0;
  std::optional<double> dish_latency;
  std::optional<double> pop_latency;
  std::optional<double> pop_ipv6_latency;
  std::optional<double> internet_latency;
  std::optional<double> dish_drop;
  std::optional<double> pop_drop;
  std::optional<double> pop_ipv6_drop;
  std::optional<double> internet_drop;
};

// A finished router speed test as the collector captured it.
struct SpeedTestResult {
  std::optional<std::string> session_id;
  std::int64_t timestamp = 0;
  std::optional<std::int64_t> router_test_id;
  std::optional<double> download_avg;
  std::optional<double> download_peak;
  std::optional<double> upload_avg;
  std::optional<double> upload_peak;
  std::int64_t down_samples = 0;
  std::int64_t up_samples = 0;
  std::optional<std::int64_t> duration_ms;
};

// A point of a chart: a raw sample, or the means of a time bucket.
struct ChartPoint {
  std::int64_t timestamp = 0;
  std::optional<double> download;
  std::optional<double> upload;
  std::optional<double> latency;
  std::optional<double> drop_rate;
  std::optional<double> power;
  std::optional<double> satellites;
  std::optional<double> latency_min;  // bucketed points only
  std::optional<double> latency_max;
};

// A stored telemetry row.
struct VozedudozRow {
  std::int64_t id = 0;
  std::string device_id;
  VozedudozSample sample;
};

// A stored ping row.
struct PingSampleRow {
  std::int64_t id = 0;
  std::string device_id;
  PingSample sample;
};

// Pings of one target in one time bucket.
struct PingBucket {
  std::int64_t bucket_ts = 0;
  std::string target_key;
  std::optional<std::string> service;
  std::optional<std::string> location;
  std::optional<double> avg_latency_ms;
  std::int64_t success_count = 0;
  std::int64_t total_count = 0;
};

}  // namespace palox::database

namespace palox::database {

// A stored network-tool result.
struct DiagnosticResultRow {
  std::int64_t timestamp = 0;
  std::string tool;
  std::optional<std::string> target;
  std::optional<std::string> params_json;
  std::string result_json;
};

// A stored session marker.
struct SessionMarkerRow {
  std::int64_t id = 0;
  std::string session_id;
  std::int64_t timestamp = 0;
  std::string type;
  std::optional<std::string> label;
  std::optional<std::string> color_name;
  std::optional<std::string> icon;
  std::optional<double> gps_lat;
  std::optional<double> gps_lon;
};

// A stored speed-test row.
struct SpeedTestRow {
  std::int64_t timestamp = 0;
  std::optional<std::int64_t> router_test_id;
  std::optional<double> download_avg;
  std::optional<double> download_peak;
  std::optional<double> upload_avg;
  std::optional<double> upload_peak;
  std::optional<double> latency;
  std::optional<std::int64_t> down_samples;
  std::optional<std::int64_t> up_samples;
  std::optional<std::int64_t> duration_ms;
  std::string source;
};

}  // namespace palox::database
