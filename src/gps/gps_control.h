#pragma once
// Which external position source runs: the start, stop, status and port list behind the
// gps_* commands. One source at a time; commands that change it run one after the other.
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "gps/gps_hooks.h"
#include "gps/serial_port.h"
#include "gps/source_registry.h"
#include "utils/result.h"

namespace palox::gps {

struct GpsSourceConfig {
  std::string source_type;
  std::optional<std::string> port;
  std::optional<std::uint32_t> baud_rate;
  std::optional<std::string> host;
  std::optional<std::uint16_t> tcp_port;
  std::optional<std::uint16_t> udp_port;
  std::optional<double> lat, lon;
  // UDP only: the one sender taken (any when absent).
  std::optional<std::string> udp_sender;
};

// Object form (snake_case keys; absent or null leaves a field empty; unknown keys ignored) or
// an array of the first eight fields in order. The error is the reader's reason.
utils::Result<GpsSourceConfig> read_gps_source_config(const nlohmann::json& value);

class GpsControl {
 public:
  GpsControl(GpsHooks hooks, std::shared_ptr<SerialPlatform> serial);

  utils::Status set_source(const GpsSourceConfig& config);
  void stop_source();
  // {"connected":…,"source_type":…}: connected while a reader of the recorded type runs.
  nlohmann::ordered_json status() const;
  nlohmann::ordered_json list_serial_ports() const;

  SourceRegistry& nmea_registry() { return *nmea_registry_; }
  SourceRegistry& gpsd_registry() { return *gpsd_registry_; }

 private:
  void stop_locked();
  std::optional<std::string> current_source() const;

  GpsHooks hooks_;
  std::shared_ptr<SerialPlatform> serial_;
  std::shared_ptr<SourceRegistry> nmea_registry_ = std::make_shared<SourceRegistry>();
  std::shared_ptr<SourceRegistry> gpsd_registry_ = std::make_shared<SourceRegistry>();
  std::mutex command_mutex_;  // serialises set and stop
  mutable std::mutex current_mutex_;
  std::optional<std::string> current_;
};

}  // namespace palox::gps
