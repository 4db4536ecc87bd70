#pragma once
// Which monitor holds the main window and which part of its picture is the window.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/screen_capture.h"

namespace palox::screenshot {

// The window's outer rectangle in physical pixels of the virtual desktop.
struct WindowRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Region {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Region&) const = default;
};

struct MonitorChoice {
  std::size_t index = 0;
  bool holds_corner = false;  // false: the primary monitor, taken because no monitor holds the corner
};

// The first monitor holding the window's top-left corner, else the first primary one.
std::optional<MonitorChoice> choose_monitor(const std::vector<platform::Monitor>& monitors, const WindowRect& window);

// The window's part of a W x H picture of `monitor`: the outer rectangle less 10 pixels left
// and right, 2 at the top and 10 at the bottom, never past the monitor's edges, at least 1 x 1.
// Offsets that fall before the monitor's origin (a window partly off the fallback monitor) are
// taken as 0, so the picture shows the window's visible part.
Region window_region(const platform::Monitor& monitor, std::uint32_t picture_width, std::uint32_t picture_height,
                     const WindowRect& window);

// The region's pixels as a new image (rows top to bottom); the region must lie inside the image.
platform::RgbaImage crop(const platform::RgbaImage& image, const Region& region);

}  // namespace palox::screenshot
