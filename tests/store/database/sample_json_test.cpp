/*
 * Feeds JSON texts to the two sample parsers and checks either the values they return or the exact
 * wording of the refusal. Refusals are kept as pairs of input and message: the telemetry pairs run
 * as one parameterised test each, the ping pairs in a loop inside a single test. The messages
 * include line and column, so a change in how a parser counts its position fails here even if it
 * still refuses the same input.
 */
#include <gtest/gtest.h>

#include "store/database/sample_json.h"

namespace palox::database {
namespace {

struct Refused {
  const char* json;
  const char* error;
};

class RefusedTelemetry : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedTelemetry, NamesTheFaultAndWhere) {
  auto parsed = parse_vozedudoz_samples(GetParam().json);
  // Stops here if the text was accepted, since the result then has no error to compare.
  ASSERT_FALSE(parsed) << GetParam().json;
  EXPECT_EQ(parsed.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedTelemetry,
    ::testing::Values(
        Refused{R"([{"timestamp":12.0}])", "Invalid samples JSON: invalid type: floating point `12.0`, expected i64 at line 1 column 18"},
        Refused{R"([{"timestamp":1e3}])", "Invalid samples JSON: invalid type: floating point `1000.0`, expected i64 at line 1 column 17"},
        Refused{R"([{"timestamp":1,"satellites":12.5}])", "Invalid samples JSON: invalid type: floating point `12.5`, expected i64 at line 1 column 33"},
        Refused{R"([{"timestamp":18446744073709551615}])", "Invalid samples JSON: invalid value: integer `18446744073709551615`, expected i64 at line 1 column 34"},
        Refused{R"([{"timestamp":null}])", "Invalid samples JSON: invalid type: null, expected i64 at line 1 column 18"},
        Refused{R"([{"timestamp":1,"download":"5"}])", "Invalid samples JSON: invalid type: string \"5\", expected f64 at line 1 column 30"},
        Refused{R"([{"timestamp":1,"sessionId":5}])", "Invalid samples JSON: invalid type: integer `5`, expected a string at line 1 column 29"},
        Refused{R"([{"timestamp":1,"timestamp":2}])", "Invalid samples JSON: duplicate field `timestamp` at line 1 column 28"},
        Refused{"[{\"timestamp\":1},\n {\"timestamp\":2},\n {\"download\":3}]", "Invalid samples JSON: missing field `timestamp` at line 3 column 15"},
        Refused{R"({"timestamp":1})", "Invalid samples JSON: invalid type: map, expected a sequence at line 1 column 15"},
        Refused{R"([5])", "Invalid samples JSON: invalid type: integer `5`, expected struct VozedudozSample at line 1 column 2"},
        Refused{R"([] x)", "Invalid samples JSON: trailing characters at line 1 column 4"},
        Refused{R"([{"timestamp":1})", "Invalid samples JSON: EOF while parsing a list at line 1 column 16"},
        Refused{R"([{"timestamp":01}])", "Invalid samples JSON: expected `,` or `}` at line 1 column 16"},
        Refused{"", "Invalid samples JSON: EOF while parsing a value at line 1 column 0"}));

TEST(SampleJsonTest, TelemetryAcceptsNullsExtraKeysAndWhitespace) {
  auto empty = parse_vozedudoz_samples(" \n[ \t ]\n ");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());

  // The first record mixes a negative timestamp, unknown keys with nested values, a null, an
  // integer for a float field, an exponent (1.5e1 is 15.0) and string escapes. The surrogate pair
  // must be joined into one character, which takes the four UTF-8 bytes F0 9F 98 80.
  auto parsed = parse_vozedudoz_samples(
      R"([{"timestamp":-7,"deviceId":"ignored","extra":{"a":[1,{"b":null}]},"satellites":null,"download":5,)"
      R"("upload":1.5e1,"sessionId":"s\n\"\u00e9\ud83d\ude00"},{"timestamp":2,"satellites":12}])");
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->size(), 2u);
  const VozedudozSample& first = (*parsed)[0];
  EXPECT_EQ(first.timestamp, -7);
  EXPECT_FALSE(first.satellites);
  EXPECT_EQ(first.download, 5.0);
  EXPECT_EQ(first.upload, 15.0);
  EXPECT_EQ(first.session_id, "s\n\"\xC3\xA9\xF0\x9F\x98\x80");
  // Latency is absent from the input while satellites is null; both end up as an empty optional.
  EXPECT_FALSE(first.latency);
  EXPECT_EQ((*parsed)[1].satellites, 12);
}

TEST(SampleJsonTest, PingRecordsNeedTheirFourKeysWithExactKinds) {
  // The kinds are strict here too: 1 does not pass for true, and null does not pass for a required
  // string.
  const std::vector<Refused> refused = {
      {R"([{"timestamp":1,"address":"a","targetKey":"k","success":1}])",
       "Invalid ping samples JSON: invalid type: integer `1`, expected a boolean at line 1 column 57"},
      {R"([{"timestamp":1,"address":"a","success":true}])",
       "Invalid ping samples JSON: missing field `targetKey` at line 1 column 45"},
      {R"([{"timestamp":1,"address":null,"targetKey":"k","success":true}])",
       "Invalid ping samples JSON: invalid type: null, expected a string at line 1 column 30"},
  };
  for (const Refused& c : refused) {
    auto parsed = parse_ping_samples(c.json);
    ASSERT_FALSE(parsed) << c.json;
    EXPECT_EQ(parsed.error(), c.error);
  }
  auto parsed = parse_ping_samples(
      R"([{"timestamp":1,"address":"1.1.1.1","targetKey":"cf","success":false,"latencyMs":null,"location":"Paris",)"
      R"("service":"dns","sessionId":"s"}])");
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->size(), 1u);
  EXPECT_FALSE((*parsed)[0].success);
  EXPECT_FALSE((*parsed)[0].latency_ms);
  EXPECT_EQ((*parsed)[0].location, "Paris");
  EXPECT_EQ((*parsed)[0].service, "dns");
}

}  // namespace
}  // namespace palox::database
