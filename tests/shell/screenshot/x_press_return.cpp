// Gives the keyboard to the window under the middle of the screen and presses Return there,
// through the XTest extension: the user's key on a private Xvfb screen without a window manager.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "x_press_return: cannot open the X display\n");
    return 2;
  }
  Screen* screen = DefaultScreenOfDisplay(d);
  const Window root = DefaultRootWindow(d);
  XTestFakeMotionEvent(d, -1, WidthOfScreen(screen) / 2, HeightOfScreen(screen) / 2, 0);
  XSync(d, False);
  Window root_back = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  XQueryPointer(d, root, &root_back, &child, &rx, &ry, &wx, &wy, &mask);
  if (child != 0) XSetInputFocus(d, child, RevertToParent, CurrentTime);
  const KeyCode key = XKeysymToKeycode(d, XK_Return);
  XTestFakeKeyEvent(d, key, True, 0);
  XTestFakeKeyEvent(d, key, False, 0);
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}
