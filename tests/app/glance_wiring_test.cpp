// The tray's way to the glance card as the program wires it, and the main window's close
// while the card exists.
#include <gtest/gtest.h>

#include "app/register_all.h"
#include "app/tray_rules.h"
#include "shell/glance/glance_state.h"
#include "shell/core/fake_shell.h"

namespace palox::app {
namespace {

using shell::FakeShell;
using shell::TrayIconEvent;
using shell::TrayIconEventKind;

class GlanceWiring : public ::testing::Test {
 protected:
  void SetUp() override {
    services.shell->set(&shell);
    hooks = glance_tray_hooks(services);
  }
  // The height wait's thread finds no shell once the test has ended.
  void TearDown() override { services.shell->set(nullptr); }

  FakeShell shell{{"main"}};
  commands::Services services;
  GlanceHooks hooks;
};

TEST_F(GlanceWiring, TheMenuItemBuildsTheCardAndOnlyALeftReleaseTogglesIt) {
  on_tray_menu_event(shell, "glance", hooks);
  ASSERT_TRUE(shell.window_exists("glance"));
  EXPECT_FALSE(shell.window_visible("glance"));  // shown once its page reports its height

  const struct {
    TrayIconEventKind kind;
    shell::MouseButton button;
    shell::ButtonState state;
    bool toggles;
  } cases[] = {
      {TrayIconEventKind::Click, shell::MouseButton::Left, shell::ButtonState::Up, true},
      {TrayIconEventKind::Click, shell::MouseButton::Left, shell::ButtonState::Down, false},
      {TrayIconEventKind::Click, shell::MouseButton::Right, shell::ButtonState::Up, false},
      {TrayIconEventKind::DoubleClick, shell::MouseButton::Left, shell::ButtonState::Up, false},
      {TrayIconEventKind::Move, shell::MouseButton::Left, shell::ButtonState::Up, false},
  };
  double y = 1000;
  for (const auto& c : cases) {
    const bool before = shell.window_visible("glance");
    y += 1;
    on_tray_icon_event(shell, TrayIconEvent{c.kind, c.button, c.state, {1800, y, 24, 24}}, hooks);
    EXPECT_EQ(shell.window_visible("glance") != before, c.toggles);
    const auto rect = glance::glance_state().tray_rect.get();
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->y, y);  // every event keeps the icon's rectangle
  }
}

TEST_F(GlanceWiring, ClosingMainTakesTheCardWithItSoTheProcessCanEnd) {
  shell_commands::AppState state;
  shell.on_window_event("main", [&](const shell::WindowEvent& e) { on_main_window_event(shell, e, state); });
  on_tray_menu_event(shell, "glance", hooks);
  ASSERT_TRUE(shell.window_exists("glance"));
  EXPECT_FALSE(shell.send_window_event("main", shell::WindowEventKind::CloseRequested));  // minimise-to-tray off
  shell.send_window_event("main", shell::WindowEventKind::Destroyed);
  EXPECT_FALSE(shell.window_exists("glance"));
}

TEST_F(GlanceWiring, TheCollectorFindsTheCardsHooksInstalled) {
  install_glance_feed(services);
  EXPECT_TRUE(glance::glance_state().refresh_public_ip_hook.get());
  EXPECT_TRUE(glance::glance_state().tear_down_hook.get());
}

}  // namespace
}  // namespace palox::app
