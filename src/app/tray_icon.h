#pragma once
#include <cstdint>
#include <vector>

namespace palox::app {
// The embedded 64 × 64 RGBA tray image.
std::vector<std::uint8_t> tray_icon_png();
}  // namespace palox::app
