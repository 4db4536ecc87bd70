#pragma once
// The gpsd source: a client of the daemon's JSON protocol whose TPV reports become fixes.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gps/gps_fix.h"
#include "gps/reader_thread.h"
#include "utils/result.h"

namespace palox::gps {

// gpsd's reports are a few hundred bytes; SKY reports with many satellites stay under this.
inline constexpr std::size_t kMaxGpsdLine = 16 * 1024;
inline constexpr std::string_view kGpsdWatch = "?WATCH={\"enable\":true,\"json\":true}\n";

struct GpsdEnv {
  GpsHooks hooks;
  std::shared_ptr<SourceRegistry> registry;
};

utils::Status start_gpsd_source(const GpsdEnv& env, const std::string& host, std::uint16_t port);

// The fix of one report line; nothing for other classes, non-JSON or a TPV without position.
std::optional<GpsFix> parse_gpsd_line(std::string_view line);

}  // namespace palox::gps
