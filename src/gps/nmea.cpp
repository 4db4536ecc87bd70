/*
 * Checks the checksum of an NMEA sentence, splits it at the commas and reads RMC and GGA fields
 * into a record; a separate merge builds one fix from the last record of each kind.
 * parse_nmea_sentence runs checked_body, then split_fields, then the reader for the sentence id,
 * and the fields are views into the caller's text. A record without a position is a valid result
 * that says there is no fix, while an empty result means the sentence was unusable. No state is
 * kept here: the caller holds the two records.
 */
#include "gps/nmea.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "gps/text_fields.h"

namespace palox::gps {

namespace {

// Leading zeros are allowed, and the range test after each digit stops long input before value can
// overflow. "1F" gives 1 * 16 + 15 = 31.
std::optional<std::uint8_t> parse_hex_u8(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    value = value * 16 + digit;
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

// The text between "$" and "*" of a sentence whose checksum holds.
std::optional<std::string_view> checked_body(std::string_view sentence) {
  sentence = trim_space(sentence);
  if (sentence.empty() || sentence.front() != '$') return std::nullopt;
  const std::string_view rest = sentence.substr(1);
  const auto star = rest.find('*');
  if (star == std::string_view::npos) return std::nullopt;
  const std::string_view body = rest.substr(0, star);
  const std::string_view sum_text = rest.substr(star + 1);
  if (sum_text.find('*') != std::string_view::npos) return std::nullopt;
  const auto expected = parse_hex_u8(trim_space(sum_text));
  if (!expected) return std::nullopt;
  // The checksum is the XOR of the characters between "$" and "*": "$A*41" holds, since "A" alone
  // is 0x41.
  std::uint8_t sum = 0;
  for (char c : body) sum ^= static_cast<std::uint8_t>(c);
  if (sum != *expected) return std::nullopt;
  return body;
}

// Empty fields are kept because fields are read by position: "a,,b" gives three. Even an empty
// body gives one field, so front() in parse_nmea_sentence is valid.
std::vector<std::string_view> split_fields(std::string_view body) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const auto comma = body.find(',', start);
    if (comma == std::string_view::npos) {
      fields.push_back(body.substr(start));
      return fields;
    }
    fields.push_back(body.substr(start, comma - start));
    start = comma + 1;
  }
}

std::optional<ParsedSentence> parse_rmc(const std::vector<std::string_view>& f, std::string raw) {
  if (f.size() < 10) return std::nullopt;
  ParsedSentence record;
  record.raw_sentence = std::move(raw);
  record.utc_time = parse_nmea_time(f[1]);
  // Without status "A" only the time and the raw text are kept. Returned as a record, it replaces
  // the last RMC in SentenceHandler and so withdraws the old position.
  if (f[2] != "A") return record;
  record.latitude = parse_nmea_coordinate(f[3], f[4], 90);
  record.longitude = parse_nmea_coordinate(f[5], f[6], 180);
  if (!record.has_position()) return std::nullopt;
  record.speed_knots = parse_optional_f64(f[7]);
  record.heading = parse_optional_f64(f[8]);
  return record;
}

std::optional<ParsedSentence> parse_gga(const std::vector<std::string_view>& f, std::string raw) {
  if (f.size() < 10) return std::nullopt;
  ParsedSentence record;
  record.raw_sentence = std::move(raw);
  const auto quality = parse_u32(f[6]);
  // Quality 0 gives a no-fix record in the same way. An unreadable quality does not count as no
  // fix; the coordinates then decide.
  if (quality && *quality == 0) {
    record.fix_quality = 0;
    record.utc_time = parse_nmea_time(f[1]);
    return record;
  }
  record.latitude = parse_nmea_coordinate(f[2], f[3], 90);
  record.longitude = parse_nmea_coordinate(f[4], f[5], 180);
  if (!record.has_position()) return std::nullopt;
  record.utc_time = parse_nmea_time(f[1]);
  record.satellites = parse_u32(f[7]);
  record.hdop = parse_optional_f64(f[8]);
  record.altitude = parse_optional_f64(f[9]);
  record.fix_quality = quality;
  return record;
}

}  // namespace

bool verify_nmea_checksum(std::string_view sentence) { return checked_body(sentence).has_value(); }

std::optional<ParsedSentence> parse_nmea_sentence(std::string_view sentence) {
  sentence = trim_space(sentence);
  const auto body = checked_body(sentence);
  if (!body) return std::nullopt;
  const auto fields = split_fields(*body);
  const std::string_view id = fields.front();
  if (id == "GPRMC" || id == "GNRMC") return parse_rmc(fields, std::string(sentence));
  if (id == "GPGGA" || id == "GNGGA") return parse_gga(fields, std::string(sentence));
  return std::nullopt;
}

// Cuts by position and drops the fraction: "123519.00" gives "12:35:19".
std::optional<std::string> parse_nmea_time(std::string_view field) {
  if (field.size() < 6) return std::nullopt;
  std::string out;
  out.append(field.substr(0, 2)).append(":").append(field.substr(2, 2)).append(":").append(field.substr(4, 2));
  return out;
}

// The two digits before the dot belong to the minutes, those before them to the degrees:
// "4807.038" with "S" is 48 + 7.038 / 60 = 48.1173, then negated. A dot before index 3 would leave
// no degree digit.
std::optional<double> parse_nmea_coordinate(std::string_view value, std::string_view hemisphere, double max_degrees) {
  if (value.empty() || hemisphere.empty()) return std::nullopt;
  const auto dot = value.find('.');
  if (dot == std::string_view::npos || dot < 3) return std::nullopt;
  const auto degrees = parse_optional_f64(value.substr(0, dot - 2));
  const auto minutes = parse_optional_f64(value.substr(dot - 2));
  if (!degrees || !minutes) return std::nullopt;
  double result = *degrees + *minutes / 60.0;
  if (!std::isfinite(result) || std::fabs(result) > max_degrees) return std::nullopt;
  if (hemisphere.size() == 1) {
    const char h = hemisphere.front();
    if (h == 'S' || h == 's' || h == 'W' || h == 'w') result = -result;
  }
  return result;
}

// from_chars takes no leading "+", so one is cut off first. The end test refuses trailing text
// such as "12.5M", and the finite test refuses "inf" and "nan", which from_chars accepts.
std::optional<double> parse_optional_f64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<GpsFix> merge_nmea_fix(const std::optional<ParsedSentence>& last_rmc,
                                     const std::optional<ParsedSentence>& last_gga, std::string_view sentence,
                                     std::string_view source_type) {
  const ParsedSentence* located = nullptr;
  if (last_gga && last_gga->has_position()) located = &*last_gga;
  else if (last_rmc && last_rmc->has_position()) located = &*last_rmc;
  if (!located) return std::nullopt;
  GpsFix fix;
  fix.latitude = *located->latitude;
  fix.longitude = *located->longitude;
  // The GGA supplies its members even when it has no position, so a position from the RMC can go
  // out with fix quality 0.
  if (last_gga) {
    fix.altitude = last_gga->altitude;
    fix.satellites = last_gga->satellites;
    fix.fix_quality = last_gga->fix_quality;
    fix.hdop = last_gga->hdop;
  }
  if (last_rmc) {
    fix.speed_knots = last_rmc->speed_knots;
    fix.heading = last_rmc->heading;
  }
  if (last_rmc && last_rmc->utc_time) fix.utc_time = last_rmc->utc_time;
  else if (last_gga) fix.utc_time = last_gga->utc_time;
  fix.raw_sentence = std::string(sentence);
  fix.source_type = std::string(source_type);
  return fix;
}

}  // namespace palox::gps
