#pragma once
// NMEA 0183: the checksum of one sentence, the GGA and RMC sentences read into records, and
// the merge of the last of each into one published fix.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gps/gps_fix.h"

namespace palox::gps {

// One GGA or RMC sentence. A no-fix record has no latitude and longitude.
struct ParsedSentence {
  std::optional<double> latitude, longitude, altitude, speed_knots, heading, hdop;
  std::string raw_sentence;
  std::optional<std::string> utc_time;
  std::optional<std::uint32_t> satellites, fix_quality;

  bool has_position() const { return latitude && longitude; }
};

bool verify_nmea_checksum(std::string_view sentence);

// Nothing for a sentence that fails the checksum, is of another kind or lacks fields.
std::optional<ParsedSentence> parse_nmea_sentence(std::string_view sentence);

// "hhmmss[.ss]" → "hh:mm:ss"; nothing for fewer than 6 characters.
std::optional<std::string> parse_nmea_time(std::string_view field);

// ddmm.mmmm / dddmm.mmmm with its hemisphere letter (either case; S and W negate). Nothing
// when a part is missing or unreadable, or the result is not finite or beyond max_degrees.
std::optional<double> parse_nmea_coordinate(std::string_view value, std::string_view hemisphere, double max_degrees);

// A finite decimal number, or nothing.
std::optional<double> parse_optional_f64(std::string_view text);

// The position of the last GGA when it has one, else of the last RMC; the other members
// from the record of their kind. Nothing while neither holds a position.
std::optional<GpsFix> merge_nmea_fix(const std::optional<ParsedSentence>& last_rmc,
                                     const std::optional<ParsedSentence>& last_gga, std::string_view sentence,
                                     std::string_view source_type);

}  // namespace palox::gps
