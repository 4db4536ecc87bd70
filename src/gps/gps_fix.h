#pragma once
// One published position of an external source: the payload of "gps:external".
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace palox::gps {

struct GpsFix {
  double latitude = 0;
  double longitude = 0;
  std::optional<double> altitude, speed_knots, heading;
  std::optional<std::uint32_t> satellites, fix_quality;
  std::optional<double> hdop;
  std::optional<std::string> utc_time;
  std::string raw_sentence;
  std::string source_type;  // "serial", "nmea_tcp", "nmea_udp", "gpsd"
};

// The event payload with snake_case keys; absent and non-finite values are null.
nlohmann::ordered_json gps_fix_json(const GpsFix& fix);

}  // namespace palox::gps
