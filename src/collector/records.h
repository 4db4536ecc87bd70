#pragma once
// The rows the collector builds are the store's own records.
#include <cstdint>
#include <optional>
#include <string>

#include "store/database/records.h"

namespace palox::collector {

using database::PingSample;
using database::RouterMetricRow;
using database::RouterSnapshotRow;
using database::VozedudozSample;

struct ObstructionSnapshotRow {
  std::string device_id;
  std::int64_t timestamp = 0;
  std::optional<double> fraction_obstructed;  // 0..1
  std::int32_t num_rows = 0, num_cols = 0;
  std::string snr_data;  // one zstd frame
  std::optional<double> min_elevation_deg, max_theta_deg;
};

struct PingTarget {
  std::string key;
  std::string address;
  std::optional<std::string> location, service;
  bool operator==(const PingTarget&) const = default;
};

}  // namespace palox::collector
