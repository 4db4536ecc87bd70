// The tray icon on a D-Bus session without a status notifier host, as under a bare session or
// a desktop without a tray: the indicator falls back to a GtkStatusIcon, and the program must
// outlive that. Here the icon theme hands out its search-path list with an unreadable page
// right after the list's end, so any reader that walks past the end faults at once rather
// than by the chance of what lies beyond it.
#include "shell/gtk/gtk_tray.h"

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace {

struct Mapping {
  void* base;
  std::size_t length;
};
std::mutex g_guarded_mutex;
std::map<gchar**, Mapping> g_guarded;  // lists handed out below, by their first element
std::atomic<int> g_search_path_reads{0};

}  // namespace

// Stands in for GTK's own: the same list, ending where an unreadable page begins.
extern "C" void gtk_icon_theme_get_search_path(GtkIconTheme* theme, gchar*** path, gint* n_elements) {
  using Real = void (*)(GtkIconTheme*, gchar***, gint*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "gtk_icon_theme_get_search_path"));
  gchar** list = nullptr;
  gint count = 0;
  real(theme, &list, &count);
  ++g_search_path_reads;
  if (n_elements != nullptr) *n_elements = count;
  if (path == nullptr) {
    g_strfreev(list);
    return;
  }
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t bytes = (static_cast<std::size_t>(count) + 1) * sizeof(gchar*);
  const std::size_t length = ((bytes + page - 1) / page + 1) * page;
  auto* base = static_cast<char*>(mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (base == MAP_FAILED) std::abort();
  mprotect(base + length - page, page, PROT_NONE);
  auto** out = reinterpret_cast<gchar**>(base + length - page - bytes);
  std::memcpy(out, list, bytes);
  g_free(list);  // the strings now belong to the copy
  std::lock_guard lock(g_guarded_mutex);
  g_guarded[out] = {base, length};
  *path = out;
}

// Frees the lists above by unmapping them, and every other list as GLib does.
extern "C" void g_strfreev(gchar** strings) {
  if (strings == nullptr) return;
  for (gchar** s = strings; *s != nullptr; ++s) g_free(*s);
  {
    std::lock_guard lock(g_guarded_mutex);
    if (auto it = g_guarded.find(strings); it != g_guarded.end()) {
      munmap(it->second.base, it->second.length);
      g_guarded.erase(it);
      return;
    }
  }
  g_free(strings);
}

namespace palox::shell {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> small_png() {
  GdkPixbuf* pixels = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
  gdk_pixbuf_fill(pixels, 0x3080c0ff);
  gchar* buffer = nullptr;
  gsize size = 0;
  const bool saved = gdk_pixbuf_save_to_buffer(pixels, &buffer, &size, "png", nullptr, nullptr);
  g_object_unref(pixels);
  std::vector<std::uint8_t> png;
  if (saved) png.assign(buffer, buffer + size);
  g_free(buffer);
  return png;
}

TEST(GtkTray, OutlivesTheIndicatorsFallbackWithoutATrayHost) {
  if (std::getenv("PALOX_EXPECT_TRAY_FALLBACK") == nullptr)
    GTEST_SKIP() << "needs an Xvfb screen and a D-Bus session without a tray host";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  char dir_template[] = "/tmp/palox-gtk-tray-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::filesystem::path icon_dir = std::filesystem::path(dir_template) / "tray";

  TraySpec spec;
  spec.id = "main";
  spec.icon_png = small_png();
  ASSERT_FALSE(spec.icon_png.empty());
  spec.menu = {{"show", "Open"}, {"quit", "Quit"}};
  auto tray = GtkTray::create(std::move(spec), icon_dir);
  ASSERT_TRUE(tray) << tray.error();

  // Finding no host on the bus, the indicator makes its status icon and then looks for the
  // icon folder on the search path; this waits for that look.
  const int before = g_search_path_reads;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (g_search_path_reads == before && std::chrono::steady_clock::now() < until) {
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(g_search_path_reads, before) << "the indicator never fell back to a status icon";
  (*tray)->set_title("42 ms");
  (*tray)->set_tooltip("Palox");
  for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }

  // The folder is on the search path once: the program put it there, and the fallback found it.
  gchar** paths = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(gtk_icon_theme_get_default(), &paths, &count);
  int seen = 0;
  for (gint i = 0; i < count; ++i) seen += icon_dir.native() == paths[i] ? 1 : 0;
  g_strfreev(paths);
  EXPECT_EQ(seen, 1);

  tray->reset();
  std::filesystem::remove_all(dir_template);
}

}  // namespace
}  // namespace palox::shell
