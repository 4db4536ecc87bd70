#pragma once
// The tray icon as an Ayatana AppIndicator: an icon, a menu and a label. It reports
// no clicks and no position; menu items are its only events.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/core/shell.h"
#include "utils/result.h"

namespace palox::shell {

// A tray icon as the GTK shell keeps it; the Ayatana one, or a test's stand-in that fires
// the TraySpec's handlers itself.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual void set_title(std::string_view title) = 0;
  virtual void set_tooltip(std::string_view tooltip) = 0;
};
using TrayFactory = std::function<utils::Result<std::unique_ptr<TrayIcon>>(TraySpec spec)>;

class GtkTray : public TrayIcon {
 public:
  // Writes the icon into `icon_dir` (the indicator loads icons by file).
  static utils::Result<std::unique_ptr<GtkTray>> create(TraySpec spec, const std::filesystem::path& icon_dir);
  ~GtkTray() override;
  void set_title(std::string_view title) override;
  void set_tooltip(std::string_view tooltip) override;
  struct Impl;

 private:
  GtkTray() = default;
  std::unique_ptr<Impl> impl_;
};

}  // namespace palox::shell
