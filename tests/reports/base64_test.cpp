/*
 * Runs decode_base64 over a table of accepted and refused texts, comparing the exact error of each
 * refusal, and then checks that what encode_base64 writes decodes to the same bytes. Only one
 * spelling of each byte sequence is accepted: padding is required, and line breaks, blanks and the
 * - and _ signs are refused.
 */
#include <gtest/gtest.h>

#include "reports/base64.h"

namespace palox::reports {
namespace {

struct Base64Case {
  const char* text;
  const char* decoded;  // nullptr: fails
  const char* error;
};

// Symbols are reported by their byte value and an offset from zero. In TR== the R stands for 17,
// binary 010001, but a single byte uses only its upper two bits. The four left over must be zero,
// so TQ== (Q is 16, 010000) is the accepted spelling.
const Base64Case kBase64Cases[] = {
    {"", "", nullptr},
    {"TWFu", "Man", nullptr},
    {"TWE=", "Ma", nullptr},
    {"TQ==", "M", nullptr},
    {"TWFuTWFu", "ManMan", nullptr},
    {"TWE", nullptr, "Invalid padding"},
    {"TQ=", nullptr, "Invalid padding"},
    {"TWFu\nTWFu", nullptr, "Invalid symbol 10, offset 4."},
    {"TWFu\n", nullptr, "Invalid symbol 10, offset 4."},
    {"TWFu TWFu", nullptr, "Invalid symbol 32, offset 4."},
    {"TW-u", nullptr, "Invalid symbol 45, offset 2."},
    {"TW_u", nullptr, "Invalid symbol 95, offset 2."},
    {"T===", nullptr, "Invalid symbol 61, offset 1."},
    {"TQ=a", nullptr, "Invalid symbol 61, offset 2."},
    {"TQ==TWFu", nullptr, "Invalid symbol 61, offset 2."},
    {"TR==", nullptr, "Invalid last symbol 82, offset 1."},
    {"TWF=", nullptr, "Invalid last symbol 70, offset 2."},
    {"A", nullptr, "Invalid input length: 1"},
    {"TWFuA", nullptr, "Invalid input length: 5"},
    {"data:image/jpeg;base64,TWFu", nullptr, "Invalid symbol 58, offset 4."},
};

TEST(Base64, DecodesCanonicalTextOnly) {
  for (const Base64Case& c : kBase64Cases) {
    const auto decoded = decode_base64(c.text);
    if (c.decoded != nullptr) {
      ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.decoded) << c.text;
    } else {
      ASSERT_FALSE(decoded) << c.text;
      EXPECT_EQ(decoded.error(), c.error) << c.text;
    }
  }
}

TEST(Base64, EncodingRoundTrips) {
  // Lengths 0 to 3 end in nothing, two padding signs, one and none.
  for (std::string text : {"", "M", "Ma", "Man", "\xff\x00\x10 binary"}) {
    const auto bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto decoded = decode_base64(encode_base64(bytes, text.size()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), text);
  }
}

}  // namespace
}  // namespace palox::reports
