#include "shell/gtk/gtk_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <fstream>
#include <vector>

#include "shell/gtk/gtk_guard.h"

namespace palox::shell {

struct GtkTray::Impl {
  TraySpec spec;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::vector<std::unique_ptr<std::string>> item_ids;
};

namespace {

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* pair = static_cast<std::pair<GtkTray::Impl*, std::string*>*>(data);
  if (pair->first->spec.on_menu) run_guarded("the tray menu handler", [&] { pair->first->spec.on_menu(*pair->second); });
}

// Puts `dir` on the default icon theme's search path unless it is there, as the indicator's
// own text (the same string it compares). Without a status notifier host the indicator falls
// back to a GtkStatusIcon and looks for its icon folder in that list; its loop reads past the
// list's end when the folder is missing (a crash inside the library), and stops within the list
// when it is found.
void add_icon_search_dir(const std::filesystem::path& dir) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (theme == nullptr) return;
  gchar** paths = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &paths, &count);
  bool found = false;
  for (gint i = 0; i < count && !found; ++i) found = paths[i] != nullptr && dir.native() == paths[i];
  g_strfreev(paths);
  if (!found) gtk_icon_theme_append_search_path(theme, dir.c_str());
}

}  // namespace

utils::Result<std::unique_ptr<GtkTray>> GtkTray::create(TraySpec spec, const std::filesystem::path& icon_dir) {
  std::error_code ec;
  std::filesystem::create_directories(icon_dir, ec);
  const std::string icon_name = "palox-tray-" + spec.id;
  const auto icon_path = icon_dir / (icon_name + ".png");
  {
    std::ofstream out(icon_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(spec.icon_png.data()), static_cast<std::streamsize>(spec.icon_png.size()));
    if (!out) return std::unexpected("Failed to write the tray icon to " + icon_path.string());
  }
  add_icon_search_dir(icon_dir);
  std::unique_ptr<GtkTray> tray(new GtkTray());
  tray->impl_ = std::make_unique<Impl>();
  Impl& impl = *tray->impl_;
  impl.spec = std::move(spec);
  impl.indicator = app_indicator_new(("palox-" + impl.spec.id).c_str(), icon_name.c_str(),
                                     APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (impl.indicator == nullptr) return std::unexpected(std::string("Failed to create the tray icon"));
  app_indicator_set_icon_theme_path(impl.indicator, icon_dir.c_str());
  app_indicator_set_icon_full(impl.indicator, icon_name.c_str(), "Palox");

  impl.menu = gtk_menu_new();
  for (const auto& item : impl.spec.menu) {
    GtkWidget* w = gtk_menu_item_new_with_label(item.text.c_str());
    impl.item_ids.push_back(std::make_unique<std::string>(item.id));
    auto* data = new std::pair<Impl*, std::string*>(&impl, impl.item_ids.back().get());
    g_signal_connect_data(w, "activate", G_CALLBACK(on_item_activate), data,
                          [](gpointer d, GClosure*) { delete static_cast<std::pair<Impl*, std::string*>*>(d); },
                          GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(impl.menu), w);
    gtk_widget_show(w);
  }
  app_indicator_set_menu(impl.indicator, GTK_MENU(impl.menu));
  app_indicator_set_status(impl.indicator, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

GtkTray::~GtkTray() {
  if (impl_ && impl_->indicator != nullptr) g_object_unref(impl_->indicator);
}

void GtkTray::set_title(std::string_view title) {
  const std::string t(title);
  app_indicator_set_label(impl_->indicator, t.c_str(), "");
}

void GtkTray::set_tooltip(std::string_view tooltip) {
  // The indicator has no tooltip; its title is what status-notifier hosts show on hover.
  const std::string t(tooltip);
  app_indicator_set_title(impl_->indicator, t.c_str());
}

}  // namespace palox::shell
