/*
 * Converts bytes to Base64 text and back, both directions sharing one alphabet. Decoding looks up
 * each byte in a reverse table built at compile time, turns the leading quads into three bytes
 * each, then handles the last quad apart because padding may stand only there. Errors name the
 * byte as a decimal number and its offset in the text given. Encoding has no failure path.
 */
#include "reports/base64.h"

#include <array>

namespace palox::reports {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Symbol values run from 0 to 63, so 0xFF cannot be mistaken for one. "=" keeps this mark in the
// table too, which is why a quad before the last rejects it.
constexpr std::uint8_t kInvalid = 0xFF;
constexpr std::uint8_t kPad = '=';

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<std::uint8_t>(kAlphabet[i])] = i;
  return t;
}
constexpr auto kTable = make_table();

std::string invalid_symbol(std::size_t offset, std::uint8_t byte) {
  return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

// An empty text gives an empty vector. Unpadded input is refused: "TQ" ends as "Invalid padding",
// while "TQ==" decodes to "M".
utils::Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  const std::size_t rem = n % 4;
  // A stray trailing byte (a line break, say) is named before anything else.
  if (rem == 1 && in[n - 1] != kPad && kTable[in[n - 1]] == kInvalid)
    return std::unexpected(invalid_symbol(n - 1, in[n - 1]));

  // Every quad but the last cannot hold padding.
  std::size_t prefix = n - rem;
  // When the length is a multiple of four, the last full quad is held back for the tail loop,
  // since it may carry padding.
  if (rem == 0 && prefix >= 4) prefix -= 4;
  std::vector<std::uint8_t> out;
  out.reserve(n / 4 * 3 + 3);
  for (std::size_t i = 0; i < prefix; i += 4) {
    std::uint32_t quad = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::uint8_t v = kTable[in[i + k]];
      if (v == kInvalid) return std::unexpected(invalid_symbol(i + k, in[i + k]));
      // Four 6-bit values fill 24 bits, first symbol highest: "TWFu" is 19, 22, 5, 46, which gives
      // the bytes 77, 97, 110.
      quad = (quad << 6) | v;
    }
    out.push_back(static_cast<std::uint8_t>(quad >> 16));
    out.push_back(static_cast<std::uint8_t>(quad >> 8));
    out.push_back(static_cast<std::uint8_t>(quad));
  }

  // The last 0..4 bytes: symbols, then padding only in the quad's third and fourth place.
  std::array<std::uint8_t, 4> morsels{};
  std::size_t count = 0, padding = 0, first_pad = 0;
  std::uint8_t last_symbol = 0;
  for (std::size_t k = 0; prefix + k < n; ++k) {
    const std::uint8_t b = in[prefix + k];
    if (b == kPad) {
      if (k < 2) return std::unexpected(invalid_symbol(prefix + k, b));
      if (padding == 0) first_pad = k;
      ++padding;
      continue;
    }
    // A symbol after padding is blamed on the first "=", so "TQ=A" reports offset 2 and not 3.
    if (padding > 0) return std::unexpected(invalid_symbol(prefix + first_pad, kPad));
    const std::uint8_t v = kTable[b];
    if (v == kInvalid) return std::unexpected(invalid_symbol(prefix + k, b));
    last_symbol = b;
    morsels[count++] = v;
  }
  // One lone symbol carries 6 bits, too few for a byte: "TWFuT" fails with length 5.
  if (n > 0 && count < 2) return std::unexpected("Invalid input length: " + std::to_string(prefix + count));
  if ((padding + count) % 4 != 0) return std::unexpected(std::string("Invalid padding"));

  // The symbols are packed from the top bit down, leaving the low 8 bits zero.
  const std::uint32_t num = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                            (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
  const std::size_t bytes = count * 6 / 8;
  // The mask covers the bits below the decoded bytes, which must be zero so that one byte string
  // has one encoding. "TQ==" packs to 0x4D000000 and passes; "TR==" packs to 0x4D100000 and fails
  // with symbol 82 at offset 1.
  const std::uint32_t mask = bytes == 0 ? 0xFFFFFFFFu : (0xFFFFFFFFu >> (bytes * 8));
  if ((num & mask) != 0)
    return std::unexpected("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                           std::to_string(prefix + count - 1) + ".");
  for (std::size_t k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(num >> (24 - 8 * k)));
  return out;
}

std::string encode_base64(const std::uint8_t* data, std::size_t size) {
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes are left. The absent ones count as zero bits, which is what the decoder's
  // mask check expects: "M" gives "TQ==".
  if (i < size) {
    std::uint32_t v = std::uint32_t{data[i]} << 16;
    if (i + 1 < size) v |= std::uint32_t{data[i + 1]} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace palox::reports
