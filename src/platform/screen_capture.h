#pragma once
// Monitors of the desktop and their pixels, behind an interface so the screenshot body runs
// against a fake in tests.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "utils/result.h"

namespace palox::platform {

struct Monitor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool primary = false;
};

// 8-bit RGBA, rows top to bottom, width * height * 4 bytes.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  virtual utils::Result<std::vector<Monitor>> list_monitors() = 0;
  virtual utils::Result<RgbaImage> capture(const Monitor& monitor) = 0;
};

// The X server named by DISPLAY over one connection, opened here and closed with the object, so
// the monitor list and the capture of a monitor go over the same connection (open one per
// capture). When the display cannot be opened every call answers "cannot open the X display (…)".
// The monitors are the RandR monitors of the screen, or the whole screen as one primary monitor.
std::unique_ptr<ScreenCapture> make_x11_screen_capture();

// Fixed monitors; capture answers the image set for a monitor's index, or the set error.
class FakeScreenCapture : public ScreenCapture {
 public:
  std::vector<Monitor> monitors;
  std::vector<RgbaImage> images;  // by monitor index
  std::string list_error;         // non-empty: list_monitors fails with it
  std::string capture_error;      // non-empty: capture fails with it

  utils::Result<std::vector<Monitor>> list_monitors() override;
  utils::Result<RgbaImage> capture(const Monitor& monitor) override;
};

}  // namespace palox::platform
