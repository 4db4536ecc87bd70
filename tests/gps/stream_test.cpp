// Splitting streams and datagrams into sentences, and the sentence handler's publications.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gps/nmea_stream.h"
#include "recorder.h"

namespace palox::gps {
namespace {

using testing::nmea;
using testing::Recorder;

// Feeds the chunks to one assembler in order, so the rest of one is completed by the next. The
// lines are copied because a string_view need not stay valid after the callback.
std::vector<std::string> lines_of(LineAssembler& a, const std::vector<std::string>& chunks) {
  std::vector<std::string> out;
  for (const auto& c : chunks) a.feed(c, [&](std::string_view l) { out.emplace_back(l); });
  return out;
}

TEST(LineAssembler, SplitsAcrossChunksAndDropsOverlongLines) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    std::size_t pending;
  };
  const std::string overlong(300, 'x');
  // The line feed ends a line and is removed, while a carriage return before it stays. In the
  // third case the 600 x and "tail" form one overlong line, dropped up to its line feed, so "$D"
  // is the first to come out. The byte FF is not valid UTF-8 and becomes EF BF BD, the replacement
  // character.
  const std::vector<Case> cases = {
      {{"$A*00\r\n$B", "*00\n"}, {"$A*00\r", "$B*00"}, 0},
      {{overlong + "\n$C*00\n"}, {"$C*00"}, 0},
      {{overlong, overlong, "tail\n", "$D\n"}, {"$D"}, 0},  // resynchronised at the next line feed
      {{std::string(100000, 'y')}, {}, 0},                   // a stream without line feeds holds nothing
      {{"\xff$E\n"}, {"\xEF\xBF\xBD$E"}, 0},
  };
  for (const auto& c : cases) {
    LineAssembler a;
    EXPECT_EQ(lines_of(a, c.chunks), c.lines);
    // Whatever came in, the unfinished rest stays within the cap, so an endless line cannot use up
    // memory.
    EXPECT_LE(a.pending(), kMaxNmeaLine);
  }
}

TEST(UdpAccumulator, SentencesAcrossDatagrams) {
  struct Case {
    std::vector<std::string> datagrams;
    std::vector<std::string> sentences;
  };
  // Here the carriage return is removed too, and text before a "$" is skipped: "noise" followed by
  // "$B*2" gives "$B*2".
  const std::vector<Case> cases = {
      {{"$A*1\r\n$B*2\r\n$C*3\r\n"}, {"$A*1", "$B*2", "$C*3"}},
      {{"$A*", "1\r\n"}, {"$A*1"}},
      {{"noise", "$B*2\n"}, {"$B*2"}},
      {{"$A", std::string(5000, 'z'), "\n"}, {}},  // an unfinished sentence over the cap is dropped
  };
  for (const auto& c : cases) {
    // A new accumulator for each case, because leftovers are kept between datagrams on purpose.
    UdpAccumulator a;
    std::vector<std::string> got;
    for (const auto& d : c.datagrams) a.feed(d, [&](std::string_view s) { got.emplace_back(s); });
    EXPECT_EQ(got, c.sentences);
    EXPECT_LE(a.pending(), kMaxUdpAccumulator);
  }
}

TEST(SentenceHandler, PublishesMergedFixesAndReportsBadChecksums) {
  Recorder recorder;
  // The last argument decides whether a bad checksum is published: true here, false in the UDP
  // test below.
  SentenceHandler handler(recorder.hooks(), "nmea_tcp", true);
  handler.handle(nmea("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"));
  handler.handle("$GPGGA,bad*00");
  handler.handle("not a sentence");
  // South and west make the values negative: 5000.000,S is -(50 + 0 / 60) = -50. The altitude 0.0
  // has to arrive as a value, not as missing.
  handler.handle(nmea("GPGGA,123520,5000.000,S,00100.000,W,1,08,0.9,0.0,M,46.9,M,,"));

  const auto fixes = recorder.fixes();
  // Four inputs, two fixes: the bad checksum and the line that is no sentence add none.
  ASSERT_EQ(fixes.size(), 2u);
  EXPECT_NEAR(fixes[0].lat, 48.1173, 1e-9);
  EXPECT_EQ(fixes[0].alt, std::nullopt);
  EXPECT_DOUBLE_EQ(fixes[1].lat, -50.0);
  EXPECT_EQ(fixes[1].alt, 0.0);

  const auto external = recorder.events("gps:external");
  ASSERT_EQ(external.size(), 2u);
  EXPECT_TRUE(external[0]["altitude"].is_null());
  // Null because no GGA has been accepted yet; an RMC carries no satellite count.
  EXPECT_TRUE(external[0]["satellites"].is_null());
  EXPECT_EQ(external[1]["satellites"], 8);
  EXPECT_EQ(external[1]["speed_knots"], 22.4);  // from the last RMC
  EXPECT_EQ(recorder.events("gps:checksum-error"), std::vector<nlohmann::json>{"$GPGGA,bad*00"});
}

TEST(SentenceHandler, UdpDropsBadChecksumsSilently) {
  Recorder recorder;
  SentenceHandler handler(recorder.hooks(), "nmea_udp", false);
  handler.handle("$GPGGA,bad*00");
  EXPECT_TRUE(recorder.events("gps:checksum-error").empty());
}

}  // namespace
}  // namespace palox::gps
