/*
 * Converts a position fix into its event payload, writing every key each time so that a missing
 * value shows up as null, not as an absent key.
 */
#include "gps/gps_fix.h"

#include <cmath>

namespace palox::gps {

namespace {

// JSON has no form for NaN or infinity, so those become null. Plain doubles such as latitude
// convert to an optional on the way in.
nlohmann::ordered_json number_or_null(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

// For counts and text, which have no non-finite values to filter out.
template <class T>
nlohmann::ordered_json value_or_null(const std::optional<T>& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace

// Keys in the order of GpsFix, which is the payload's order.
nlohmann::ordered_json gps_fix_json(const GpsFix& fix) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["latitude"] = number_or_null(fix.latitude);
  out["longitude"] = number_or_null(fix.longitude);
  out["altitude"] = number_or_null(fix.altitude);
  out["speed_knots"] = number_or_null(fix.speed_knots);
  out["heading"] = number_or_null(fix.heading);
  out["satellites"] = value_or_null(fix.satellites);
  out["fix_quality"] = value_or_null(fix.fix_quality);
  out["hdop"] = number_or_null(fix.hdop);
  out["utc_time"] = value_or_null(fix.utc_time);
  out["raw_sentence"] = fix.raw_sentence;
  out["source_type"] = fix.source_type;
  return out;
}

}  // namespace palox::gps
