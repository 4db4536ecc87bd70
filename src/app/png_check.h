#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace palox::app {
// Decodes a PNG fully; the error is the decoder's reason.
std::expected<void, std::string> check_png(const std::vector<std::uint8_t>& png);
}  // namespace palox::app
