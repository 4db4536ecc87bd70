/*
 * Passes fixes, checksum errors and disconnects from running sources to the hooks. An unset hook
 * is skipped, so a source can run with some or none wired. A fix is stored before its event goes
 * out.
 */
#include "gps/gps_hooks.h"

#include <string>

namespace palox::gps {

void publish_gps_fix(const GpsHooks& hooks, const GpsFix& fix) {
  if (hooks.store_external_fix) hooks.store_external_fix(fix.latitude, fix.longitude, fix.altitude);
  if (hooks.emit) hooks.emit("gps:external", gps_fix_json(fix));
}

void emit_gps_checksum_error(const GpsHooks& hooks, std::string_view sentence) {
  if (hooks.emit) hooks.emit("gps:checksum-error", nlohmann::ordered_json(std::string(sentence)));
}

void emit_gps_source_disconnected(const GpsHooks& hooks, std::string_view source_type) {
  if (hooks.emit) hooks.emit("gps:source-disconnected", nlohmann::ordered_json(std::string(source_type)));
}

}  // namespace palox::gps
