#pragma once
// Strict Base64 (RFC 4648 standard alphabet, canonical "=" padding, no other characters).
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.h"

namespace palox::reports {

// Reasons: "Invalid symbol B, offset N.", "Invalid input length: N",
// "Invalid last symbol B, offset N.", "Invalid padding".
utils::Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);
std::string encode_base64(const std::uint8_t* data, std::size_t size);

}  // namespace palox::reports
