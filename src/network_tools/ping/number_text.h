#pragma once
// Reading the numbers that console programs print inside their text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace palox::ping {

// The longest run of ASCII digits and full stops starting at `pos`.
std::string_view number_run_at(std::string_view text, std::size_t pos);
// The run of digits and full stops that ends right before `end`.
std::string_view number_run_before(std::string_view text, std::size_t end);
// The run of digits (no full stop) starting at `pos`.
std::string_view digit_run_at(std::string_view text, std::size_t pos);
// A whole text as a decimal number ("14", "0.123", "1.", ".5"); nothing else.
std::optional<double> read_decimal(std::string_view text);
// A whole text as an unsigned 32-bit decimal number, a leading '+' allowed.
std::optional<std::uint32_t> read_u32(std::string_view text);

}  // namespace palox::ping
