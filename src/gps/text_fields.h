#pragma once
// Small readers of the text fields of NMEA sentences and source settings.
#include <cstdint>
#include <optional>
#include <string_view>

namespace palox::gps {

std::string_view trim_space(std::string_view text);

// Decimal digits with an optional "+"; nothing on overflow or any other character.
std::optional<std::uint32_t> parse_u32(std::string_view text);

}  // namespace palox::gps
