#include "app/tray_rules.h"

#include "utils/log.h"


namespace palox::app {

void on_tray_menu_event(shell::Shell& shell, const std::string& item_id, const GlanceHooks& glance) {
  if (item_id == "glance") {
    if (glance.toggle) glance.toggle(shell);
    else utils::log_line("[Glance] The glance card is not available yet");
  } else if (item_id == "show") {
    if (!shell.window_exists("main")) return;
    // Each step is tried even when the one before failed.
    (void)shell.show_window("main");
    (void)shell.unminimize_window("main");
    (void)shell.focus_window("main");
  } else if (item_id == "quit") {
    shell.request_exit(0);
  }
}

void on_tray_icon_event(shell::Shell& shell, const shell::TrayIconEvent& event, const GlanceHooks& glance) {
  using shell::TrayIconEventKind;
  if (event.kind != TrayIconEventKind::DoubleClick && glance.positioner) glance.positioner(event);
  if (glance.store_tray_rect) glance.store_tray_rect(event.rect);
  if (event.kind == TrayIconEventKind::Enter) {
    const auto tooltip = glance.tray_tooltip ? glance.tray_tooltip() : std::nullopt;
    (void)shell.set_tray_tooltip("main", tooltip ? copy_tray_text(*tooltip) : std::string());
  }
  if (event.kind == TrayIconEventKind::Click && event.button == shell::MouseButton::Left &&
      event.state == shell::ButtonState::Up && glance.toggle)
    glance.toggle(shell);
}

void on_main_window_event(shell::Shell& shell, const shell::WindowEvent& event, const shell_commands::AppState& state) {
  // The main window has closed: a card left behind would keep the process alive with no
  // window to come back to. It goes too, so the loop ends as it does without a card.
  if (event.kind == shell::WindowEventKind::Destroyed) {
    if (shell.window_exists("glance")) (void)shell.destroy_window("glance");
    return;
  }
  if (event.kind != shell::WindowEventKind::CloseRequested || !state.minimise_to_tray.load()) return;
  if (event.prevent_close) event.prevent_close();
  (void)shell.hide_window("main");
}

std::string copy_tray_text(const std::string& text, std::size_t max_chars) {
  std::size_t chars = 0, i = 0;
  while (i < text.size()) {
    if (chars == max_chars) return text.substr(0, i);
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    i += len;
    ++chars;
  }
  return text;
}

}  // namespace palox::app
