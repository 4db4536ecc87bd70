#pragma once
// SipHash with 128-bit output over raw bytes (no length or terminator appended).
#include <cstdint>
#include <string_view>

namespace palox::config {

struct Hash128 {
  std::uint64_t h1 = 0;
  std::uint64_t h2 = 0;
};

// c compression rounds, d finalisation rounds; the asset table uses 1 and 3.
Hash128 siphash128(std::string_view bytes, std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds);

inline Hash128 siphash13_128(std::string_view bytes, std::uint64_t k0, std::uint64_t k1) {
  return siphash128(bytes, k0, k1, 1, 3);
}

}  // namespace palox::config
