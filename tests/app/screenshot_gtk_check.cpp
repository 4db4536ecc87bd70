// The screenshot of the program's own GTK window under Xvfb, with a window manager that frames
// it (argument --wm) and without one: the picture is the whole window content, exactly the
// client area's size, and shows what the screen shows there.
//   gtk_checks screenshot [--wm]  (under xvfb-run and dbus-run-session); prints "screenshot gtk check: ok"
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "gtk_check_support.h"
#include "gtk_checks.h"

using namespace palox;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace screenshot_check {

using gtk_check::fail;
using gtk_check::kMainTitle;
bool g_window_manager = false;
fs::path g_downloads;

struct Client {
  int x = 0, y = 0, width = 0, height = 0;
  int frame_width = 0, frame_height = 0;  // what a window manager draws around it included
};

std::optional<Client> client_area() {
  std::optional<Client> c;
  gtk_check::on_main([&] {
    GtkWidget* w = gtk_check::window_titled(kMainTitle);
    GdkWindow* gw = w != nullptr ? gtk_widget_get_window(w) : nullptr;
    if (gw == nullptr || !gdk_window_is_viewable(gw)) return;
    Client r;
    gdk_window_get_origin(gw, &r.x, &r.y);
    r.width = gdk_window_get_width(gw);
    r.height = gdk_window_get_height(gw);
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gw, &frame);
    r.frame_width = frame.width;
    r.frame_height = frame.height;
    c = r;
  });
  return c;
}

// Share of equal pixels in the top band of the picture and of the screen at the client area.
double top_band_match(GdkPixbuf* picture, const Client& c) {
  double share = 0;
  gtk_check::on_main([&] {
    const int band = std::min(24, c.height);
    GdkPixbuf* screen = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), c.x, c.y, c.width, band);
    if (screen == nullptr) return;
    long same = 0, all = 0;
    const int pn = gdk_pixbuf_get_n_channels(picture), sn = gdk_pixbuf_get_n_channels(screen);
    for (int y = 0; y < band; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const guchar* p = gdk_pixbuf_get_pixels(picture) + y * gdk_pixbuf_get_rowstride(picture) + x * pn;
        const guchar* s = gdk_pixbuf_get_pixels(screen) + y * gdk_pixbuf_get_rowstride(screen) + x * sn;
        same += p[0] == s[0] && p[1] == s[1] && p[2] == s[2];
        ++all;
      }
    }
    g_object_unref(screen);
    share = all > 0 ? static_cast<double>(same) / all : 0;
  });
  return share;
}

void drive() {
  if (!gtk_check::page_eventually(kMainTitle, "document.querySelector('app-splash')", 180s)) return fail("the page never started");
  std::optional<Client> c;
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < until) {
    c = client_area();
    // With a window manager, wait until it has framed the window.
    if (c && (!g_window_manager || c->frame_height > c->height)) break;
    c.reset();
    std::this_thread::sleep_for(100ms);
  }
  if (!c) return fail(g_window_manager ? "the window manager never framed the window" : "no window on screen");
  std::cout << "client " << c->width << "x" << c->height << " at " << c->x << "," << c->y << ", frame " << c->frame_width
            << "x" << c->frame_height << std::endl;

  const auto name = gtk_check::page_call(
      kMainTitle, "return window.__PALOX__.core.invoke('capture_screenshot').then((n) => 'ok ' + n, (e) => 'error ' + e);");
  if (!name || !name->starts_with("ok ")) return fail("the screenshot failed: " + name.value_or("no answer"));
  const fs::path file = g_downloads / name->substr(3);
  GError* error = nullptr;
  GdkPixbuf* picture = gdk_pixbuf_new_from_file(file.c_str(), &error);
  if (picture == nullptr) {
    fail("the screenshot " + file.string() + " does not load: " + (error != nullptr ? error->message : "?"));
    if (error != nullptr) g_error_free(error);
    return;
  }
  const int width = gdk_pixbuf_get_width(picture), height = gdk_pixbuf_get_height(picture);
  std::cout << "picture " << width << "x" << height << std::endl;
  if (width != c->width || height != c->height)
    fail("the picture is " + std::to_string(width) + "x" + std::to_string(height) + ", the window content " +
         std::to_string(c->width) + "x" + std::to_string(c->height));
  else if (const double share = top_band_match(picture, *c); share < 0.9)
    fail("the picture's top does not show the window's top (" + std::to_string(share) + " of the pixels agree)");
  g_object_unref(picture);

  gtk_check::on_main([] {
    if (GtkWidget* w = gtk_check::window_titled(kMainTitle)) gtk_widget_destroy(w);
  });
}

}  // namespace screenshot_check

int screenshot_check::run(int argc, char** argv) {
  g_window_manager = argc > 1 && std::string(argv[1]) == "--wm";
  gtk_check::run_program_checked(g_window_manager ? "screenshot-wm" : "screenshot", 540s, drive, gtk_check::failures,
                                 nlohmann::json::object(), 0, {}, [](const std::string& home) { g_downloads = home; });
}
