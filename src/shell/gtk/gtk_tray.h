#pragma once
// The tray icon as an Ayatana AppIndicator: an icon, a menu and a label. It reports
// no clicks and no position; menu items are its only events.
#include <filesystem>
#include <memory>
#include <string>

#include "shell/core/shell.h"

namespace palox::shell {

class GtkTray {
 public:
  // Writes the icon into `icon_dir` (the indicator loads icons by file).
  static std::expected<std::unique_ptr<GtkTray>, std::string> create(TraySpec spec, const std::filesystem::path& icon_dir);
  ~GtkTray();
  void set_title(std::string_view title);
  void set_tooltip(std::string_view tooltip);
  struct Impl;

 private:
  GtkTray() = default;
  std::unique_ptr<Impl> impl_;
};

}  // namespace palox::shell
