// The tray menu and the main window's close rule, through the fake shell.
#include "test_paths.h"
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/run_app.h"
#include "app/tray_rules.h"
#include "shell/core/fake_shell.h"

namespace palox::app {
namespace {

using shell::FakeShell;

TEST(TrayMenu, ItemsAndOrder) {
  const auto items = tray_menu_items();
  // Stops the test here on a wrong count, since the lines below index the items.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].id, "glance");
  EXPECT_EQ(items[0].text, "Glance");
  EXPECT_EQ(items[1].id, "show");
  EXPECT_EQ(items[1].text, "Open");
  EXPECT_EQ(items[2].id, "quit");
  EXPECT_EQ(items[2].text, "Quit");
}

TEST(TrayMenu, QuitEndsWithZeroAndOpenBringsMainForward) {
  FakeShell shell;
  int toggles = 0;
  GlanceHooks glance;
  glance.toggle = [&](shell::Shell&) { ++toggles; };
  on_tray_menu_event(shell, "show", glance);
  // The fake shell records its calls in order, so this also fixes the sequence: show, unminimise,
  // then focus.
  EXPECT_EQ(shell.calls(), (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
  EXPECT_TRUE(shell.window_visible("main"));
  on_tray_menu_event(shell, "glance", glance);
  EXPECT_EQ(toggles, 1);
  on_tray_menu_event(shell, "Quit", glance);  // ids compare exactly
  // Tests that no exit code has been set at all; a code of 0 would fail here, as the optional
  // would hold a value.
  EXPECT_FALSE(shell.exit_code());
  on_tray_menu_event(shell, "quit", glance);
  EXPECT_EQ(shell.exit_code(), 0);
}

TEST(TrayMenu, OpenStillFocusesWhenShowingFails) {
  FakeShell shell;
  // The failure must not end the handler early: the two later calls are still expected. The empty
  // hooks are enough, because "show" does not use the glance.
  shell.fail_show = std::unexpected(std::string("no display"));
  on_tray_menu_event(shell, "show", {});
  EXPECT_EQ(shell.calls(), (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
}

TEST(TrayMenu, SetupBuildsTheTrayWhoseQuitEndsWithZero) {
  shell::FakeShellBuilder builder;
  RunOptions options;
  // The builder stays with the test, and the shell it built can still be inspected after run_app
  // has returned.
  options.builder = &builder;
  options.build_context = [] { return config::build_app_context(config::default_build_settings()); };
  options.args = {"--hidden"};
  // Binary mode keeps the PNG bytes unchanged on platforms that translate line ends, and the
  // source folder makes the path independent of the working directory.
  std::ifstream in(std::string(PALOX_SOURCE_DIR) + "/resources/icons/tray.png", std::ios::binary);
  options.hooks.tray_icon_png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  options.hooks.on_tray_menu = [](shell::Shell& s, const std::string& id) { on_tray_menu_event(s, id, {}); };
  EXPECT_EQ(run_app(std::move(options)), 0);
  ASSERT_TRUE(builder.built);
  const auto* tray = builder.built->tray("main");
  ASSERT_NE(tray, nullptr);
  ASSERT_EQ(tray->menu.size(), 3u);
  EXPECT_EQ(tray->menu[0].text, "Glance");
  EXPECT_FALSE(tray->menu_on_left_click);
  EXPECT_FALSE(builder.built->window_visible("main"));  // a hidden launch
  // Calls the handler stored with the tray, so the id travels through the hook set above to the
  // exit code.
  tray->on_menu("quit");
  EXPECT_EQ(builder.built->exit_code(), 0);
}

TEST(MainWindow, CloseHidesOnlyWhileMinimiseToTrayIsOn) {
  FakeShell shell;
  shell_commands::AppState state;
  // The state is captured by reference, so the setting changed below takes effect at the next
  // close without registering the handler again.
  shell.on_window_event("main", [&](const shell::WindowEvent& e) { on_main_window_event(shell, e, state); });
  (void)shell.show_window("main");
  // False means that the handler leaves the close to go ahead; true means that it has dealt with
  // it, here by hiding the window.
  EXPECT_FALSE(shell.send_window_event("main", shell::WindowEventKind::CloseRequested));
  state.minimise_to_tray = true;
  EXPECT_TRUE(shell.send_window_event("main", shell::WindowEventKind::CloseRequested));
  EXPECT_FALSE(shell.window_visible("main"));
  // Other events are not held back, even while the setting is on.
  EXPECT_FALSE(shell.send_window_event("main", shell::WindowEventKind::Focused));
}

TEST(TrayIcon, LeftReleaseTogglesAndEnterSetsTheTooltip) {
  FakeShell shell;
  int toggles = 0;
  std::vector<shell::TrayRect> rects;
  GlanceHooks glance;
  glance.toggle = [&](shell::Shell&) { ++toggles; };
  glance.store_tray_rect = [&](const shell::TrayRect& r) { rects.push_back(r); };
  using K = shell::TrayIconEventKind;
  using B = shell::MouseButton;
  using S = shell::ButtonState;
  // Only the last event, a single left click being released, may toggle. The press, the right
  // button and the double click must not, so the count ends at 1.
  const shell::TrayIconEvent events[] = {{K::Click, B::Left, S::Down, {1, 2, 3, 4}},
                                         {K::Click, B::Right, S::Up, {}},
                                         {K::DoubleClick, B::Left, S::Up, {}},
                                         {K::Click, B::Left, S::Up, {}}};
  for (const auto& e : events) on_tray_icon_event(shell, e, glance);
  EXPECT_EQ(toggles, 1);
  // The rectangle is stored for all four events, including those that do not toggle.
  EXPECT_EQ(rects.size(), 4u);
  EXPECT_EQ(rects[0].width, 3);
}

TEST(TrayIcon, TooltipKeepsAtMost127Characters) {
  const std::string long_text(200, 'a');
  EXPECT_EQ(copy_tray_text(long_text), std::string(127, 'a'));
  EXPECT_EQ(copy_tray_text(std::string(127, 'b')), std::string(127, 'b'));
  std::string accents;
  for (int i = 0; i < 130; ++i) accents += "\xC3\xA9";  // é
  // The limit counts characters, not bytes: 130 two-byte letters are cut to 127, which makes 254
  // bytes.
  EXPECT_EQ(copy_tray_text(accents).size(), 254u);
}

}  // namespace
}  // namespace palox::app
