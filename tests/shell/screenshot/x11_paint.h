#pragma once
// Paints the X root window one colour; kept apart because Xlib's macros clash with C++ headers.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace palox::test {

// Holds its connection open: Xvfb resets the screen when its last client leaves.
class PaintedRoot {
 public:
  static std::expected<std::unique_ptr<PaintedRoot>, std::string> paint(std::uint8_t red, std::uint8_t green,
                                                                        std::uint8_t blue);
  ~PaintedRoot();
  std::uint32_t width = 0;
  std::uint32_t height = 0;

 private:
  void* display_ = nullptr;
};

}  // namespace palox::test
