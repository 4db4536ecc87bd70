/*
 * Connects to the X server, fills the root window with one colour and returns an object that
 * carries the screen's size and keeps the connection until it is destroyed.
 */
#include "x11_paint.h"

#include <X11/Xlib.h>

namespace palox::test {

std::expected<std::unique_ptr<PaintedRoot>, std::string> PaintedRoot::paint(std::uint8_t red, std::uint8_t green,
                                                                            std::uint8_t blue) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::unexpected(std::string("no X display; run under xvfb-run"));
  auto painted = std::unique_ptr<PaintedRoot>(new PaintedRoot);
  // Handed over before the colour is allocated, so the early return below closes the connection
  // too.
  painted->display_ = display;
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  XColor colour{};
  // Xlib channels are 16 bits wide: 0xC8 becomes 0xC800.
  colour.red = static_cast<unsigned short>(red << 8);
  colour.green = static_cast<unsigned short>(green << 8);
  colour.blue = static_cast<unsigned short>(blue << 8);
  if (XAllocColor(display, DefaultColormap(display, screen), &colour) == 0) {
    return std::unexpected(std::string("cannot allocate the colour"));
  }
  XSetWindowBackground(display, root, colour.pixel);
  XClearWindow(display, root);
  // Xlib queues requests; this waits until the server has handled the clear.
  XSync(display, False);
  painted->width = static_cast<std::uint32_t>(DisplayWidth(display, screen));
  painted->height = static_cast<std::uint32_t>(DisplayHeight(display, screen));
  return painted;
}

PaintedRoot::~PaintedRoot() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

}  // namespace palox::test
