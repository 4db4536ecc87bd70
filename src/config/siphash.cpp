/*
 * Computes a keyed 128-bit SipHash by mixing eight-byte blocks into four state words, then drawing
 * two 64-bit halves from them. Stored tables depend on the exact result, so the order of steps
 * must stay as it is.
 */
#include "config/siphash.h"

namespace palox::config {

namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
  void rounds(int n) {
    for (int i = 0; i < n; ++i) round();
  }
};

std::uint64_t read_le64(const unsigned char* p) {
  std::uint64_t v = 0;
  // Starting from the highest byte reads little-endian on any host: bytes 01 02 and six zeros give
  // 0x0201.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

Hash128 siphash128(std::string_view bytes, std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds) {
  State s{0x736f6d6570736575ULL ^ k0, 0x646f72616e646f6dULL ^ k1, 0x6c7967656e657261ULL ^ k0,
          0x7465646279746573ULL ^ k1};
  s.v1 ^= 0xee;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const std::size_t whole = n - n % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    const std::uint64_t m = read_le64(p + i);
    s.v3 ^= m;
    s.rounds(c_rounds);
    s.v0 ^= m;
  }
  // This block is mixed in even when no bytes are left over. For 10 bytes it holds 10 in the top
  // byte and the last two bytes at the bottom.
  std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
  for (std::size_t i = 0; i < n % 8; ++i) last |= static_cast<std::uint64_t>(p[whole + i]) << (8 * i);
  s.v3 ^= last;
  s.rounds(c_rounds);
  s.v0 ^= last;

  s.v2 ^= 0xee;
  s.rounds(d_rounds);
  Hash128 out;
  out.h1 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  // The second half needs further rounds on the same state, so h1 must be taken first.
  s.v1 ^= 0xdd;
  s.rounds(d_rounds);
  out.h2 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return out;
}

}  // namespace palox::config
