#pragma once
// What a running source touches outside this module: the collector's external position and
// flags, and the events to the page. The program wires them to the collector's record and
// the shell; tests wire them to fakes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "gps/gps_fix.h"

namespace palox::gps {

struct GpsHooks {
  std::function<void(double latitude, double longitude, std::optional<double> altitude)> store_external_fix;
  std::function<void(bool active)> set_external_active;
  std::function<void()> reset_gps_failures;
  // One event to every window; a failure to deliver is not the emitter's concern.
  std::function<void(std::string_view event, const nlohmann::ordered_json& payload)> emit;
};

// store_external_fix, then "gps:external" with the fix.
void publish_gps_fix(const GpsHooks& hooks, const GpsFix& fix);

void emit_gps_checksum_error(const GpsHooks& hooks, std::string_view sentence);
void emit_gps_source_disconnected(const GpsHooks& hooks, std::string_view source_type);

}  // namespace palox::gps
