// The NMEA reader: checksums, GGA and RMC sentences, field readers and the merge of the two.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "gps/gpsd_client.h"
#include "gps/nmea.h"

namespace palox::gps {
namespace {

// "$" + body + "*" + the right checksum.
std::string sentence(const std::string& body) {
  // The checksum is the XOR of all bytes between the dollar sign and the star. XOR of bytes never
  // exceeds 255, so two hex digits are enough and tail has room to spare.
  unsigned sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  return "$" + body + tail;
}

const std::string kGga = "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
const std::string kRmc = "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W";

// One row of the sentence table. Rows that expect a refusal stop after parsed, and the optionals
// left out are then empty.
struct Case {
  const char* name;
  std::string text;
  bool parsed;
  std::optional<double> lat, lon, alt;
  std::optional<std::uint32_t> quality;
  std::optional<std::string> time;
};

class SentenceTable : public ::testing::TestWithParam<Case> {};

TEST_P(SentenceTable, ReadsOrRefuses) {
  const Case& c = GetParam();
  const auto record = parse_nmea_sentence(c.text);
  ASSERT_EQ(record.has_value(), c.parsed) << c.text;
  if (!record) return;
  // Presence is compared first and ends the test on a mismatch, so the values below are never read
  // from an empty optional.
  ASSERT_EQ(record->latitude.has_value(), c.lat.has_value());
  if (c.lat) {
    EXPECT_NEAR(*record->latitude, *c.lat, 1e-9);
  }
  ASSERT_EQ(record->longitude.has_value(), c.lon.has_value());
  if (c.lon) {
    EXPECT_NEAR(*record->longitude, *c.lon, 1e-9);
  }
  ASSERT_EQ(record->altitude.has_value(), c.alt.has_value());
  if (c.alt) {
    EXPECT_DOUBLE_EQ(*record->altitude, *c.alt);
  }
  EXPECT_EQ(record->fix_quality, c.quality);
  EXPECT_EQ(record->utc_time, c.time);
}

const double kLat = 48 + 7.038 / 60;
const double kLon = 11 + 31.0 / 60;

// The rows separate three outcomes. A void RMC or a GGA of quality 0 is accepted without a
// position, as it still tells the time. A GGA that claims a fix but has empty, malformed or
// out-of-range coordinates is refused whole, for example 9107.038, which is over 90 degrees. A bad
// altitude or a short time only leaves that one field unset. South and west turn the sign
// negative. Row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Nmea, SentenceTable,
    ::testing::Values(
        Case{"gga", sentence(kGga), true, kLat, kLon, 545.4, 1u, "12:35:19"},
        Case{"gga_crlf_around", "  " + sentence(kGga) + "\r\n", true, kLat, kLon, 545.4, 1u, "12:35:19"},
        Case{"gnrmc", sentence("GNRMC,123519,A,4807.038,S,01131.000,W,022.4,084.4,230394,003.1,W"), true, -kLat, -kLon,
             std::nullopt, std::nullopt, "12:35:19"},
        Case{"lower_case_hemispheres", sentence("GPGGA,123519,4807.038,s,01131.000,w,1,08,0.9,545.4,M,46.9,M,,"), true,
             -kLat, -kLon, 545.4, 1u, "12:35:19"},
        Case{"bad_checksum", "$" + kGga + "*00", false},
        Case{"no_checksum", "$" + kGga, false},
        Case{"two_stars", sentence(kGga) + "*47", false},
        Case{"star_without_digits", "$" + kGga + "*", false},
        Case{"rmc_void", sentence("GPRMC,123519,V,,,,,,,230394,,"), true, std::nullopt, std::nullopt, std::nullopt,
             std::nullopt, "12:35:19"},
        Case{"gga_quality_zero", sentence("GPGGA,123519,,,,,0,00,,,M,,M,,"), true, std::nullopt, std::nullopt,
             std::nullopt, 0u, "12:35:19"},
        Case{"gga_empty_quality", sentence("GPGGA,1235,4807.038,N,01131.000,E,,08,0.9,545.4,M,46.9,M,,"), true, kLat,
             kLon, 545.4, std::nullopt, std::nullopt},
        Case{"gga_empty_coordinates", sentence("GPGGA,123519,,N,,E,1,08,0.9,545.4,M,46.9,M,,"), false},
        Case{"latitude_dot_too_early", sentence("GPGGA,123519,07.5,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), false},
        Case{"nan_latitude", sentence("GPGGA,123519,nan.0,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), false},
        Case{"inf_minutes", sentence("GPGGA,123519,48inf.0,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), false},
        Case{"nan_altitude", sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,NaN,M,46.9,M,,"), true, kLat, kLon,
             std::nullopt, 1u, "12:35:19"},
        Case{"latitude_beyond_pole", sentence("GPGGA,123519,9107.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), false},
        Case{"longitude_beyond_180", sentence("GPRMC,123519,A,4807.038,N,18131.000,E,022.4,084.4,230394,003.1,W"), false},
        Case{"rmc_nine_fields", sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4"), false},
        Case{"other_talker", sentence("GLGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), false},
        Case{"gsv", sentence("GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45"), false},
        Case{"garbage_200", "$" + std::string(200, 'x') + "*00", false},
        Case{"empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NmeaChecksum, AcceptsHexFormsOfTheRightSum) {
  const std::string good = sentence(kGga);
  const std::string sum = good.substr(good.size() - 2);
  std::string lower = good.substr(0, good.size() - 2);
  for (char c : sum) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_TRUE(verify_nmea_checksum(lower));
  // The digits are read as one hex number, not as exactly two characters, so a leading zero or
  // plus sign changes nothing. A leading 1 does: 47 would become hex 147, which is 327 and does
  // not fit a byte.
  EXPECT_TRUE(verify_nmea_checksum(good.substr(0, good.size() - 2) + "0" + sum));
  EXPECT_TRUE(verify_nmea_checksum(good.substr(0, good.size() - 2) + "+" + sum));
  EXPECT_FALSE(verify_nmea_checksum(good.substr(0, good.size() - 2) + "1" + sum));  // above 255
}

// A time needs all six digits, and its fraction is dropped. A number must use up the whole text
// and be finite, so "1.5x" and "inf" give nothing, while a leading plus is accepted.
TEST(NmeaFields, TimeAndNumbers) {
  EXPECT_EQ(parse_nmea_time("123519.00"), "12:35:19");
  EXPECT_EQ(parse_nmea_time("1235"), std::nullopt);
  EXPECT_EQ(parse_optional_f64(""), std::nullopt);
  EXPECT_EQ(parse_optional_f64("inf"), std::nullopt);
  EXPECT_EQ(parse_optional_f64("1.5x"), std::nullopt);
  EXPECT_EQ(parse_optional_f64("+2.5"), 2.5);
  EXPECT_EQ(parse_optional_f64("-0.5"), -0.5);
}

TEST(NmeaMerge, PositionFromGgaOtherwiseRmc) {
  const auto gga = parse_nmea_sentence(sentence(kGga));
  // This RMC differs from the GGA in position and time, so each check below shows which sentence a
  // value came from.
  const auto rmc = parse_nmea_sentence(sentence("GPRMC,101010,A,5000.000,N,00100.000,W,010.0,090.0,230394,003.1,W"));
  const auto gga_nofix = parse_nmea_sentence(sentence("GPGGA,123519,,,,,0,00,,,M,,M,,"));
  ASSERT_TRUE(gga && rmc && gga_nofix);

  // With a position in both, the GGA's is used along with its altitude, while the speed comes from
  // the RMC.
  const auto both = merge_nmea_fix(rmc, gga, "S", "nmea_tcp");
  ASSERT_TRUE(both);
  EXPECT_NEAR(both->latitude, kLat, 1e-9);
  EXPECT_EQ(both->altitude, 545.4);
  EXPECT_EQ(both->speed_knots, 10.0);
  EXPECT_EQ(both->utc_time, "10:10:10");  // the RMC's time first
  EXPECT_EQ(both->raw_sentence, "S");
  EXPECT_EQ(both->source_type, "nmea_tcp");

  // The GGA has no position, so the RMC's is used: 5000.000 N is 50 and 00100.000 W is -1. The GGA
  // still supplies its quality, so the merged fix has a position and a quality of 0.
  const auto rmc_only = merge_nmea_fix(rmc, gga_nofix, "S", "serial");
  ASSERT_TRUE(rmc_only);
  EXPECT_DOUBLE_EQ(rmc_only->latitude, 50.0);
  EXPECT_DOUBLE_EQ(rmc_only->longitude, -1.0);
  EXPECT_EQ(rmc_only->fix_quality, 0u);
  EXPECT_EQ(rmc_only->altitude, std::nullopt);

  // Without a position from either sentence there is no fix at all.
  EXPECT_FALSE(merge_nmea_fix(std::nullopt, gga_nofix, "S", "serial"));
}

// The comparison is on the dumped text, so key order counts as well as the values. An altitude of
// 0.0 is a real reading and must not turn into null like the unset fields.
TEST(GpsFixJson, AbsentValuesAreNull) {
  GpsFix fix;
  fix.latitude = 1.5;
  fix.longitude = -2.25;
  fix.altitude = 0.0;
  fix.raw_sentence = "$X";
  fix.source_type = "gpsd";
  const auto json = gps_fix_json(fix);
  // Keys in the order of GpsFix.
  EXPECT_EQ(json.dump(),
            R"({"latitude":1.5,"longitude":-2.25,"altitude":0.0,"speed_knots":null,"heading":null,"satellites":null,)"
            R"("fix_quality":null,"hdop":null,"utc_time":null,"raw_sentence":"$X","source_type":"gpsd"})");
}

// One gpsd line and what should come of it. Optionals left out of a row mean that the field must
// be unset.
struct GpsdCase {
  const char* name;
  std::string line;
  bool fix;
  std::optional<std::uint32_t> quality, satellites;
  std::optional<double> knots;
  std::optional<std::string> time;
};

class GpsdTable : public ::testing::TestWithParam<GpsdCase> {};

TEST_P(GpsdTable, ReadsTpvReports) {
  const auto& c = GetParam();
  const auto fix = parse_gpsd_line(c.line);
  ASSERT_EQ(fix.has_value(), c.fix);
  if (!fix) return;
  EXPECT_EQ(fix->fix_quality, c.quality);
  EXPECT_EQ(fix->satellites, c.satellites);
  // The presence check guards the read of the speed, which needs a tolerance because it is
  // converted from another unit.
  ASSERT_EQ(fix->speed_knots.has_value(), c.knots.has_value());
  if (c.knots) {
    EXPECT_NEAR(*fix->speed_knots, *c.knots, 1e-9);
  }
  EXPECT_EQ(fix->utc_time, c.time);
  EXPECT_EQ(fix->source_type, "gpsd");
}

// gpsd gives speed in metres per second, so 10 becomes 19.4384 knots. Mode 3 maps to quality 1,
// mode 1 to 0 and no mode to none. What decides whether there is a fix is a numeric position in
// range, so mode 1 with a position still gives one. A satellite count that is negative or
// fractional is dropped without losing the fix. A full timestamp and a bare clock time both come
// out as hours, minutes and seconds. SKY is refused for its class even though it has a position.
INSTANTIATE_TEST_SUITE_P(
    Gpsd, GpsdTable,
    ::testing::Values(
        GpsdCase{"mode3", R"({"class":"TPV","mode":3,"lat":1.0,"lon":2,"nSat":8,"speed":10,"time":"2005-06-08T10:34:48.283Z"})",
                 true, 1u, 8u, 19.4384, "10:34:48"},
        GpsdCase{"mode1_with_position", R"({"class":"TPV","mode":1,"lat":1.0,"lon":2.0,"nSat":8.5,"time":"10:34:48"})", true,
                 0u, std::nullopt, std::nullopt, "10:34:48"},
        GpsdCase{"no_mode", R"({"class":"TPV","lat":1.0,"lon":2.0,"nSat":-1})", true, std::nullopt, std::nullopt},
        GpsdCase{"mode1_no_position", R"({"class":"TPV","mode":1})", false},
        GpsdCase{"text_latitude", R"({"class":"TPV","lat":"1.0","lon":2.0})", false},
        GpsdCase{"out_of_range", R"({"class":"TPV","lat":91.0,"lon":2.0})", false},
        GpsdCase{"version", R"({"class":"VERSION","release":"3.22"})", false},
        GpsdCase{"sky", R"({"class":"SKY","lat":1.0,"lon":2.0})", false},
        GpsdCase{"not_json", "garbage {", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace palox::gps
