// The baseline of the watching benchmark: one GTK window holding one web view on about:blank,
// the same size as the program's main window, running until SIGTERM or SIGINT. With
// --drawn-as-program it is drawn the way the program draws (without GL compositing on a
// software GL driver); else with WebKitGTK's defaults. With --page FILE --base DIR it shows that
// page instead, its addresses resolved inside DIR (the front end's distribution folder), with
// --fragment NAME as its address's fragment (the page reads which of its variants to show).
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/gtk/gl_driver.h"

namespace {

gboolean quit_loop(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("bare-webkit: loaded\n");
  std::fflush(stdout);
}

// The page says it is running by its title.
void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
  const gchar* title = webkit_web_view_get_title(view);
  std::printf("bare-webkit: title %s\n", title != nullptr ? title : "");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int width = 1600, height = 1100;
  bool as_program = false;
  const char* page = nullptr;
  const char* base = nullptr;
  const char* fragment = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--drawn-as-program") as_program = true;
    else if (i + 1 < argc && name == "--page") page = argv[++i];
    else if (i + 1 < argc && name == "--base") base = argv[++i];
    else if (i + 1 < argc && name == "--fragment") fragment = argv[++i];
    else if (i + 1 < argc && name == "--width") width = std::atoi(argv[++i]);
    else if (i + 1 < argc && name == "--height") height = std::atoi(argv[++i]);
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "bare-webkit: cannot open the display\n");
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare-webkit");
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  const auto driver = as_program ? palox::shell::display_gl_driver() : std::nullopt;
  const bool software = driver && palox::shell::is_software_gl_driver(*driver);
  if (software) std::printf("bare-webkit: GL driver %s, drawn without GL compositing\n", driver->c_str());
  GtkWidget* view = webkit_web_view_new();
  if (software)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_unix_signal_add(SIGTERM, quit_loop, nullptr);
  g_unix_signal_add(SIGINT, quit_loop, nullptr);
  if (page != nullptr && base != nullptr) {
    gchar* html = nullptr;
    GError* error = nullptr;
    if (!g_file_get_contents(page, &html, nullptr, &error)) {
      std::fprintf(stderr, "bare-webkit: cannot read %s: %s\n", page, error->message);
      g_error_free(error);
      return 1;
    }
    // Its scripts are modules and files beside it; what they log is shown.
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    std::string base_uri = "file://" + std::string(base) + "/";
    if (fragment != nullptr) base_uri += "#" + std::string(fragment);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html, base_uri.c_str());
    g_free(html);
  } else {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "about:blank");
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
