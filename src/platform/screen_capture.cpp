/*
 * Lists monitors and captures their pixels from an X11 server, with a fake that answers from
 * prepared data. The X11 class opens one display connection in its constructor and uses it for
 * every call; if that failed, each call reports it. Monitors come from RandR where version 1.5 is
 * available, otherwise the whole screen counts as one monitor. A capture takes a rectangle of the
 * root window and converts it to RGBA bytes.
 */
#include "platform/screen_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <bit>
#include <cstdint>
#include <string>

namespace palox::platform {
namespace {

// XDestroyImage() frees the pixel data along with the structure.
struct ImageDestroyer {
  void operator()(XImage* i) const { XDestroyImage(i); }
};

// Spreads a pixel's channel, given by its mask, over 0..255.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  // A zero mask would make the shift as wide as the type, which is undefined, and max zero, a
  // division by zero.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const unsigned long max = mask >> shift;
  // With mask 0xF800 the shift is 11 and max is 31, so a raw value of 16 becomes 16 * 255 / 31 =
  // 131 and 31 becomes 255. An 8-bit channel passes unchanged. The mask's bits must be contiguous.
  return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

class X11ScreenCapture : public ScreenCapture {
 public:
  // A failed open leaves a null pointer rather than throwing; the public methods test for it
  // before using Xlib.
  X11ScreenCapture() : display_(XOpenDisplay(nullptr)) {}
  ~X11ScreenCapture() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  X11ScreenCapture(const X11ScreenCapture&) = delete;
  X11ScreenCapture& operator=(const X11ScreenCapture&) = delete;

  utils::Result<std::vector<Monitor>> list_monitors() override {
    if (display_ == nullptr) return std::unexpected(no_display());
    std::vector<Monitor> monitors = randr_monitors();
    // An empty list means RandR was missing, too old or reported no usable monitor, so the full
    // screen stands in as the primary one.
    if (!monitors.empty()) return monitors;
    Screen* screen = DefaultScreenOfDisplay(display_);
    return std::vector<Monitor>{Monitor{0, 0, static_cast<std::uint32_t>(WidthOfScreen(screen)),
                                        static_cast<std::uint32_t>(HeightOfScreen(screen)), true}};
  }

  utils::Result<RgbaImage> capture(const Monitor& monitor) override {
    if (display_ == nullptr) return std::unexpected(no_display());
    if (monitor.width == 0 || monitor.height == 0) return std::unexpected(std::string("empty monitor area"));
    // Outside the root window XGetImage raises an X error, whose default handler ends the process.
    Screen* screen = DefaultScreenOfDisplay(display_);
    // Adding in 64 bits keeps a large width from wrapping around and slipping past the comparison.
    if (monitor.x < 0 || monitor.y < 0 || std::int64_t{monitor.x} + monitor.width > WidthOfScreen(screen) ||
        std::int64_t{monitor.y} + monitor.height > HeightOfScreen(screen)) {
      return std::unexpected(std::string("the area lies outside the screen"));
    }
    std::unique_ptr<XImage, ImageDestroyer> image(XGetImage(display_, DefaultRootWindow(display_), monitor.x, monitor.y,
                                                            monitor.width, monitor.height, AllPlanes, ZPixmap));
    if (!image) return std::unexpected(std::string("the X server gave no image of the screen"));
    RgbaImage out{monitor.width, monitor.height, {}};
    // Four bytes per pixel, with rows following each other without padding: 1920 x 1080 needs
    // 8,294,400 bytes. Starting from size_t keeps the product out of 32-bit arithmetic.
    out.pixels.resize(std::size_t{monitor.width} * monitor.height * 4);
    std::size_t at = 0;
    for (std::uint32_t row = 0; row < monitor.height; ++row) {
      for (std::uint32_t col = 0; col < monitor.width; ++col) {
        // XGetPixel() deals with the image's byte order and bits per pixel, so only the channel
        // masks matter here.
        const unsigned long pixel = XGetPixel(image.get(), static_cast<int>(col), static_cast<int>(row));
        out.pixels[at++] = channel(pixel, image->red_mask);
        out.pixels[at++] = channel(pixel, image->green_mask);
        out.pixels[at++] = channel(pixel, image->blue_mask);
        // The alpha byte is fixed at opaque.
        out.pixels[at++] = 255;
      }
    }
    return out;
  }

 private:
  static std::string no_display() { return "cannot open the X display (DISPLAY not set or unreachable)"; }

  std::vector<Monitor> randr_monitors() {
    int event_base = 0, error_base = 0;
    if (!XRRQueryExtension(display_, &event_base, &error_base)) return {};
    int major = 0, minor = 0;
    // XRRGetMonitors() came with RandR 1.5, so 1.4 is turned away here while 1.5 and 2.0 pass.
    if (!XRRQueryVersion(display_, &major, &minor) || major < 1 || (major == 1 && minor < 5)) return {};
    int count = 0;
    // True asks for active monitors only.
    XRRMonitorInfo* info = XRRGetMonitors(display_, DefaultRootWindow(display_), True, &count);
    std::vector<Monitor> monitors;
    for (int i = 0; info != nullptr && i < count; ++i) {
      // Tested before the casts below, which would turn a negative size into a huge unsigned one;
      // capture() refuses an empty area anyway.
      if (info[i].width <= 0 || info[i].height <= 0) continue;
      monitors.push_back(Monitor{info[i].x, info[i].y, static_cast<std::uint32_t>(info[i].width),
                                 static_cast<std::uint32_t>(info[i].height), info[i].primary != 0});
    }
    if (info != nullptr) XRRFreeMonitors(info);
    // Without a primary flag the first monitor stands in for it.
    bool any_primary = false;
    for (const auto& m : monitors) any_primary = any_primary || m.primary;
    // The list is checked for being empty first, as front() needs an element.
    if (!any_primary && !monitors.empty()) monitors.front().primary = true;
    return monitors;
  }

  Display* display_;
};

}  // namespace

std::unique_ptr<ScreenCapture> make_x11_screen_capture() { return std::make_unique<X11ScreenCapture>(); }

utils::Result<std::vector<Monitor>> FakeScreenCapture::list_monitors() {
  if (!list_error.empty()) return std::unexpected(list_error);
  return monitors;
}

utils::Result<RgbaImage> FakeScreenCapture::capture(const Monitor& monitor) {
  if (!capture_error.empty()) return std::unexpected(capture_error);
  // Monitors and images are paired by index, so a monitor beyond the end of images has none. The
  // match is on position and size, not on the primary flag, and the first of several equal
  // monitors wins.
  for (std::size_t i = 0; i < monitors.size() && i < images.size(); ++i) {
    const Monitor& m = monitors[i];
    if (m.x == monitor.x && m.y == monitor.y && m.width == monitor.width && m.height == monitor.height) {
      return images[i];
    }
  }
  return std::unexpected(std::string("no image for this monitor"));
}

}  // namespace palox::platform
