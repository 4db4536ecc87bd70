#pragma once
// The tray icon's menu and pointer handlers and the main window's close rule.
#include <functional>
#include <optional>
#include <string>

#include "shell/shell_commands/app_state.h"
#include "shell/core/shell.h"

namespace palox::app {

// What the tray needs of the glance card and its state; empty hooks do nothing.
struct GlanceHooks {
  std::function<void(shell::Shell&)> toggle;                    // show or hide the card
  std::function<void(const shell::TrayRect&)> store_tray_rect;  // where the icon is
  std::function<std::optional<std::string>()> tray_tooltip;     // the collector's tooltip text
  std::function<void(const shell::TrayIconEvent&)> positioner;  // the window positioner's tray hook
};

// Glance toggles the card, Open brings `main` forward, Quit exits with 0; other ids do nothing.
void on_tray_menu_event(shell::Shell& shell, const std::string& item_id, const GlanceHooks& glance);

void on_tray_icon_event(shell::Shell& shell, const shell::TrayIconEvent& event, const GlanceHooks& glance);

// Closing `main` only hides it while minimise-to-tray is on.
void on_main_window_event(shell::Shell& shell, const shell::WindowEvent& event, const shell_commands::AppState& state);

// At most `max_chars` characters (code points) of a UTF-8 text.
std::string copy_tray_text(const std::string& text, std::size_t max_chars = 127);

}  // namespace palox::app
