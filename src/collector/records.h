#pragma once
// The rows the collector builds are the store's own records.
#include <optional>
#include <string>

#include "database/records.h"

namespace palox::collector {

using database::PingSample;
using database::RouterMetricRow;
using database::RouterSnapshotRow;
using database::VozedudozSample;

struct PingTarget {
  std::string key;
  std::string address;
  std::optional<std::string> location, service;
  bool operator==(const PingTarget&) const = default;
};

}  // namespace palox::collector
