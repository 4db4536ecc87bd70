// The main window's start in the program's own GTK window under Xvfb, with French and the dark
// theme stored: from the moment the window exists its view is painted in the dark theme's
// background (the page's own), every picture of the window taken until the splash is up is
// dark, and the splash's own texts (the summary line, the four tile captions, "Enter
// Dashboard") are French from the first moment its template is there, and stay so.
//   gtk_checks startup      (under xvfb-run and dbus-run-session); prints "startup gtk check: ok"
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "gtk_check_support.h"
#include "gtk_checks.h"

using namespace palox;
using namespace std::chrono_literals;

namespace startup_check {

using gtk_check::fail;
using gtk_check::page;
using gtk_check::kMainTitle;

// The splash's own texts against the French table, read in the page.
const char* kSplashTexts = R"JS(
const splash = document.querySelector('app-splash');
if (!splash || !splash.querySelector('[data-ref="continueBtn"]')) return 'none';
const want = (await import('/js/i18n/tables/fr/index.js')).default.splash;
const got = [splash.querySelector('[data-ref="summary"]').textContent,
  ...[...splash.querySelectorAll('.splash-tile-label')].map((l) => l.textContent),
  splash.querySelector('[data-ref="continueBtn"]').textContent];
const expected = [want.connectedSummary, want.satellites, want.latency, want.obstruction, want.power, want.enterDashboard];
return JSON.stringify(got) === JSON.stringify(expected) ? 'fr' : JSON.stringify({ got, expected });
)JS";

// Mean brightness (0..255) of the window's picture, or -1 when it has none yet.
double window_brightness() {
  double brightness = -1;
  gtk_check::on_main([&] {
    GtkWidget* w = gtk_check::window_titled(kMainTitle);
    GdkWindow* window = w != nullptr ? gtk_widget_get_window(w) : nullptr;
    if (window == nullptr || !gdk_window_is_viewable(window)) return;
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
    if (pixels == nullptr) return;
    const int n = gdk_pixbuf_get_n_channels(pixels), stride = gdk_pixbuf_get_rowstride(pixels);
    const int width = gdk_pixbuf_get_width(pixels), height = gdk_pixbuf_get_height(pixels);
    const guchar* data = gdk_pixbuf_get_pixels(pixels);
    double sum = 0;
    long count = 0;
    for (int y = 0; y < height; y += 8) {
      for (int x = 0; x < width; x += 8) {
        const guchar* p = data + y * stride + x * n;
        sum += 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
        ++count;
      }
    }
    g_object_unref(pixels);
    if (count > 0) brightness = sum / count;
  });
  return brightness;
}

void drive() {
  // The window from its first moment: the view's background before anything is painted.
  const auto until_window = std::chrono::steady_clock::now() + 180s;
  std::string background;
  while (background.empty() && std::chrono::steady_clock::now() < until_window) {
    gtk_check::on_main([&] {
      GtkWidget* w = gtk_check::window_titled(kMainTitle);
      GtkWidget* child = w != nullptr ? gtk_bin_get_child(GTK_BIN(w)) : nullptr;
      if (child == nullptr || !WEBKIT_IS_WEB_VIEW(child)) return;
      GdkRGBA rgba{};
      webkit_web_view_get_background_color(WEBKIT_WEB_VIEW(child), &rgba);
      gchar* text = gdk_rgba_to_string(&rgba);
      background = text;
      g_free(text);
    });
    if (background.empty()) std::this_thread::sleep_for(20ms);
  }
  if (background.empty()) return fail("no main window");
  std::cout << "view background " << background << std::endl;
  if (background != "rgb(11,16,23)") fail("the view starts in " + background + ", not the dark theme's background");

  // Every picture until the splash is up is dark; the splash's texts are French once it has them.
  const auto until_splash = std::chrono::steady_clock::now() + 180s;
  int pictures = 0;
  std::string texts = "none";
  while (std::chrono::steady_clock::now() < until_splash) {
    const double brightness = window_brightness();
    if (brightness >= 0) {
      ++pictures;
      if (brightness > 80) fail("a picture of the starting window is light (brightness " + std::to_string(brightness) + ")");
    }
    texts = page(kSplashTexts).value_or("none");
    if (texts != "none") break;
    std::this_thread::sleep_for(50ms);
  }
  std::cout << pictures << " pictures before the splash had its texts" << std::endl;
  if (texts != "fr") return fail("the splash's own texts at first: " + texts);
  if (page("return getComputedStyle(document.documentElement).backgroundColor;") != std::string("rgb(11, 16, 23)"))
    fail("the page's background is not the one the view started in");

  if (!gtk_check::page_eventually(kMainTitle, "document.querySelector('app-splash [data-ref=\"connectedContent\"]:not(.hidden)')", 180s))
    return fail("the splash never reached the connected outcome");
  texts = page(kSplashTexts).value_or("none");
  if (texts != "fr") fail("the splash's own texts once connected: " + texts);
  gtk_check::on_main([] {
    if (GtkWidget* w = gtk_check::window_titled(kMainTitle)) gtk_widget_destroy(w);
  });
}

}  // namespace startup_check

int startup_check::run(int argc, char** argv) {
  gtk_check::run_program_checked("startup", 540s, drive, gtk_check::failures,
                                 {{"language", "fr"}, {"appearance", {{"theme", "dark"}}}});
}
