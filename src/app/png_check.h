#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "utils/result.h"

namespace palox::app {
// Decodes a PNG fully; the error is the decoder's reason.
utils::Status check_png(const std::vector<std::uint8_t>& png);
}  // namespace palox::app
