/*
 * Finds the part of a monitor's picture that shows a window and cuts it out. choose_monitor goes
 * by the window's top left corner, window_region turns desktop coordinates into picture
 * coordinates, and crop copies the rows. For a picture that is not empty the region holds at least
 * one pixel and stays inside, which crop relies on.
 */
#include "shell/screenshot/window_region.h"

#include <algorithm>
#include <cstring>

#include "shell/core/shell.h"

namespace palox::screenshot {
namespace {

bool holds(const platform::Monitor& m, std::int32_t x, std::int32_t y) {
  // The right and bottom edges are exclusive: at x 0 and width 1920, column 1920 belongs to the
  // neighbour.
  const std::int64_t right = std::int64_t{m.x} + m.width;
  const std::int64_t bottom = std::int64_t{m.y} + m.height;
  return m.x <= x && x < right && m.y <= y && y < bottom;
}

// offset + margin from the monitor's origin, within 0 .. size - 1.
std::uint32_t start_within(std::int64_t window_start, std::int64_t monitor_start, std::int64_t margin, std::uint32_t size) {
  const std::int64_t start = window_start - monitor_start + margin;
  // Needs size >= 1, which window_region ensures by returning early.
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(start, 0, std::int64_t{size} - 1));
}

std::uint32_t extent_within(std::uint32_t outer, std::int64_t trim, std::uint32_t size, std::uint32_t start) {
  // With outer 800, trim 16, size 1920 and start 1500, 784 is wanted but only 420 is left, so 420
  // is taken.
  const std::int64_t wanted = std::max<std::int64_t>(std::int64_t{outer} - trim, 1);
  return static_cast<std::uint32_t>(std::min<std::int64_t>(std::int64_t{size} - start, wanted));
}

}  // namespace

std::optional<MonitorChoice> choose_monitor(const std::vector<platform::Monitor>& monitors, const WindowRect& window) {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (holds(monitors[i], window.x, window.y)) return MonitorChoice{i, true};
  }
  // The corner lies on no monitor; false marks this fallback.
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (monitors[i].primary) return MonitorChoice{i, false};
  }
  return std::nullopt;
}

Region window_region(const platform::Monitor& monitor, std::uint32_t picture_width, std::uint32_t picture_height,
                     const WindowRect& window) {
  Region r;
  if (picture_width == 0 || picture_height == 0) return r;
  // The outer rectangle's invisible frame comes off.
  constexpr auto frame = shell::kInvisibleFrame;
  r.left = start_within(window.x, monitor.x, frame.left, picture_width);
  r.top = start_within(window.y, monitor.y, frame.top, picture_height);
  r.width = extent_within(window.width, frame.left + frame.right, picture_width, r.left);
  r.height = extent_within(window.height, frame.top + frame.bottom, picture_height, r.top);
  return r;
}

platform::RgbaImage crop(const platform::RgbaImage& image, const Region& region) {
  platform::RgbaImage out{region.width, region.height, {}};
  out.pixels.resize(std::size_t{region.width} * region.height * 4);
  const std::size_t row_bytes = std::size_t{region.width} * 4;
  for (std::uint32_t row = 0; row < region.height; ++row) {
    const std::size_t from = (std::size_t{region.top + row} * image.width + region.left) * 4;
    std::memcpy(out.pixels.data() + row * row_bytes, image.pixels.data() + from, row_bytes);
  }
  return out;
}

}  // namespace palox::screenshot
