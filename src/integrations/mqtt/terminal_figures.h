#pragma once
// The figures of the last poll as the bridge publishes them: Home Assistant's units (ms,
// Mbit/s, W, per cent), each absent when the terminal did not give it.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace palox::mqtt {

struct TerminalFigures {
  std::string terminal_id;  // empty until a poll has named the terminal
  std::string model;        // the hardware version
  std::string software_version;
  std::string name;         // the user's own name for the terminal; empty: none given
  bool connected = false;   // the last poll answered
  std::optional<std::string> state;
  std::optional<double> latency_ms, download_mbps, upload_mbps, power_w, obstruction_percent, drop_percent, uptime_s;
  std::optional<std::int64_t> gps_satellites;
  std::vector<std::pair<std::string, bool>> alerts;  // by snake_case name, active or not
};

// The dish alerts every terminal may raise; each gets its binary sensor from the start.
const std::vector<std::string>& known_alert_names();

}  // namespace palox::mqtt
