#pragma once
// Brotli-compressed bytes of a text, as the asset table stores its entries.
#include <brotli/encode.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace palox::test_support {

inline std::vector<std::uint8_t> brotli(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 64);
  std::size_t size = out.size();
  BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                        &size, out.data());
  out.resize(size);
  return out;
}

}  // namespace palox::test_support
