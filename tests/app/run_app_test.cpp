/*
 * Checks how the program starts, without a real desktop. Some tests go through run_app, which
 * takes a configuration from build_context, has a FakeShellBuilder build the shell, runs the setup
 * steps and returns an exit code; others call setup_app directly on a FakeShell to look at one
 * step. The fakes record plugins, calls and tray menus, and fields such as fail_build and
 * fail_show make a chosen step fail. The remaining tests cover the plain functions around the
 * start: service names, launch arguments, failure notices and the built configuration.
 */
#include "test_paths.h"
#include "app/run_app.h"
#include "app/setup_failure.h"
#include "shell/secrets/app_secrets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "shell/core/fake_shell.h"

namespace palox::app {
using namespace palox::commands;
namespace {

// The path starts at the source folder, so the working directory of the test run does not matter.
// A missing file gives an empty vector here, not an error.
std::vector<std::uint8_t> tray_png() {
  std::ifstream in(std::string(PALOX_SOURCE_DIR) + "/resources/icons/tray.png", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The identifier must be one that build_app_context accepts, because its result is dereferenced at
// once.
config::AppContext test_context(std::string identifier = "uk.co.quartzmantle.pro") {
  auto s = config::default_build_settings();
  s.identifier = std::move(identifier);
  return *config::build_app_context(s);
}

// A known identifier is its own service name, dev ones included. Any other falls back to a release
// name: the pro one if it contains "pro" in lower case, otherwise the home one.
TEST(ServiceName, FollowsTheIdentifierRules) {
  const config::KnownIdentifiers k{"com.example.pro", "com.example.pro-dev", "com.example.home",
                                   "com.example.home-dev"};
  struct Case {
    std::string identifier, expected;
  } cases[] = {
      {"com.example.pro-dev", "com.example.pro-dev"},
      {"com.example.home-dev", "com.example.home-dev"},
      {"com.example.pro", "com.example.pro"},
      {"com.example.home", "com.example.home"},
      {"org.approach.tool", "com.example.pro"},  // "pro" inside a longer word
      {"org.PRO.tool", "com.example.home"},      // case-sensitive
      {"org.other.tool", "com.example.home"},
  };
  for (const auto& c : cases) EXPECT_EQ(secret_service_name_for(c.identifier, k), c.expected) << c.identifier;
}

// An argument counts only if it equals "--hidden" as a whole, but it may stand at any position in
// the list.
TEST(HiddenLaunch, OnlyTheExactArgumentCounts) {
  struct Case {
    std::vector<std::string> args;
    bool hidden;
  } cases[] = {
      {{}, false},
      {{"--hidden"}, true},
      {{"--other", "--hidden"}, true},
      {{"--Hidden"}, false},
      {{"--hidden=1"}, false},
      {{"-hidden"}, false},
      {{" --hidden"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_hidden_launch(c.args), c.hidden) << ::testing::PrintToString(c.args);
}

TEST(RunApp, RegistersPluginsInOrderAndRunsTheSetupSteps) {
  shell::FakeShellBuilder builder;
  std::vector<std::string> order;
  std::mutex m;
  // The lock keeps the list whole whichever thread a hook runs on.
  auto note = [&](std::string s) {
    std::lock_guard lock(m);
    order.push_back(std::move(s));
  };
  RunOptions o;
  o.builder = &builder;
  o.build_context = [] { return std::expected<config::AppContext, std::string>(test_context()); };
  o.hooks.open_database = [&]() -> shell::Status {
    note("database");
    return {};
  };
  o.hooks.tray_icon_png = tray_png();
  o.hooks.on_main_window_event = [](shell::Shell&, const shell::WindowEvent&) {};
  o.invoke = [](shell::IpcRequest) {};

  EXPECT_EQ(run_app(o), 0);

  std::vector<std::string> plugins;
  for (const auto& p : builder.plugins) plugins.emplace_back(shell::plugin_name(p.kind));
  EXPECT_EQ(plugins, (std::vector<std::string>{"shell", "fs", "keyring", "notification", "os", "autostart",
                                               "updater", "process", "positioner"}));
  // Index 5 is autostart in the list above. It is given the same argument that is_hidden_launch
  // looks for, so a start at login stays hidden.
  EXPECT_EQ(builder.plugins[5].launch_args, std::vector<std::string>{"--hidden"});
  ASSERT_TRUE(builder.invoke);
  EXPECT_EQ(order, std::vector<std::string>{"database"});
  ASSERT_NE(builder.built, nullptr);
  // Comparing the whole list fixes the order and also rules out further recorded calls: the tray
  // exists and the window handler is attached before the window is shown.
  EXPECT_EQ(builder.built->calls(), (std::vector<std::string>{"tray main", "window-handler main", "show main"}));
  const auto* tray = builder.built->tray("main");
  ASSERT_NE(tray, nullptr);
  ASSERT_EQ(tray->menu.size(), 3u);
  EXPECT_EQ(tray->menu[0].id, "glance");
  EXPECT_EQ(tray->menu[1].text, "Open");
  EXPECT_EQ(tray->menu[2].text, "Quit");
  EXPECT_FALSE(tray->menu_on_left_click);
  // The window is configured as invisible, so it appears only through the "show main" step, which
  // a hidden launch can then leave out.
  EXPECT_EQ(builder.context->config.windows.at(0).visible, false);
}

TEST(Setup, HiddenLaunchKeepsMainHiddenAndRecordsIt) {
  shell::FakeShell shell;
  shell_commands::AppState state;
  SetupHooks hooks;
  hooks.tray_icon_png = tray_png();
  ASSERT_TRUE(setup_app(shell, test_context(), {"--hidden"}, hooks, state));
  EXPECT_TRUE(state.hidden_launch);
  EXPECT_FALSE(shell.window_visible("main"));
  EXPECT_EQ(secrets::service_name().get(), "uk.co.quartzmantle.pro");
}

// The tray picture is valid here, so the database is the only step that can fail. Its error must
// come back word for word, with no tray made and the window still hidden.
TEST(Setup, DatabaseFailureStopsBeforeTheTray) {
  shell::FakeShell shell;
  shell_commands::AppState state;
  SetupHooks hooks;
  hooks.tray_icon_png = tray_png();
  hooks.open_database = []() -> shell::Status { return std::unexpected("Failed to open database: no folder"); };
  auto r = setup_app(shell, test_context(), {}, hooks, state);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to open database: no folder");
  EXPECT_EQ(shell.tray("main"), nullptr);
  EXPECT_FALSE(shell.window_visible("main"));
}

// Each case pairs an error text from the start with parts of the notice made from it. An empty
// `where` means that no place is named: the temporary folder's path, for example, already stands
// in the error text.
TEST(SetupFailure, SaysWhatFailedWhereAndWhatToDo) {
  struct Case {
    std::string error, what, where, advice;
  };
  const std::filesystem::path data = "/home/u/.local/share/app";
  const Case cases[] = {
      {"Failed to set pragmas: attempt to write a readonly database",
       "Its database could not be opened for writing. Failed to set pragmas: attempt to write a readonly database",
       "Database file: /home/u/.local/share/app/palox.db", "chmod u+w"},
      {"Failed to open database: unable to open database file", "unable to open database file",
       "Database file: /home/u/.local/share/app/palox.db", "not read-only"},
      {"Failed to create app data dir: Permission denied", "Its data folder could not be created: Permission denied",
       "Folder: /home/u/.local/share/app", "folder above it"},
      {"Failed to create the temporary folder /c/sqlite-temp: Permission denied", "/c/sqlite-temp", "", "cache folder"},
      {"Failed to load tray icon: not a PNG", "Failed to load tray icon: not a PNG", "", "install Prod again"},
      {"no status notifier", "The start failed: no status notifier", "", "status area"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const auto notice = explain_setup_failure(c.error, "Prod", data);
    EXPECT_EQ(notice.headline, "Prod could not start");
    // What failed and the advice are searched for a fragment, so their wording may grow around it;
    // the place must match exactly.
    EXPECT_NE(notice.what.find(c.what), std::string::npos) << notice.what;
    EXPECT_EQ(notice.where, c.where);
    EXPECT_NE(notice.advice.find(c.advice), std::string::npos) << notice.advice;
  }
}

// Three bytes are shorter than a PNG signature. Only the prefix is compared, since the rest is the
// decoder's own wording.
TEST(Setup, BadTrayImageFailsWithTheDecoderText) {
  shell::FakeShell shell;
  shell_commands::AppState state;
  SetupHooks hooks;
  hooks.tray_icon_png = {1, 2, 3};
  auto r = setup_app(shell, test_context(), {}, hooks, state);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to load tray icon: ")) << r.error();
}

// Neither a window that cannot be shown nor a shell without windows stops the start. In the second
// case the tray is the only recorded call.
TEST(Setup, FailureToShowMainIsIgnoredAndNoMainWindowIsFine) {
  shell_commands::AppState state;
  SetupHooks hooks;
  hooks.tray_icon_png = tray_png();
  shell::FakeShell failing;
  failing.fail_show = std::unexpected("no display");
  EXPECT_TRUE(setup_app(failing, test_context(), {}, hooks, state));
  shell::FakeShell windowless(std::set<std::string>{});
  EXPECT_TRUE(setup_app(windowless, test_context(), {}, hooks, state));
  EXPECT_EQ(windowless.calls(), std::vector<std::string>{"tray main"});
}

// Code 101 sets a bad configuration apart from a shell that cannot be built, which ends with 1.
TEST(RunApp, ConfigurationFailureExitsWith101BeforeTheShellIsBuilt) {
  shell::FakeShellBuilder builder;
  RunOptions o;
  o.builder = &builder;
  o.build_context = [] { return std::expected<config::AppContext, std::string>(std::unexpected("bad address")); };
  EXPECT_EQ(run_app(o), 101);
  EXPECT_FALSE(builder.built);
}

TEST(RunApp, ConfigurationIsBuiltOnABigStack) {
  shell::FakeShellBuilder builder;
  RunOptions o;
  o.builder = &builder;
  std::size_t stack = 0;
  o.build_context = [&stack] {
    pthread_attr_t attr;
    // This reads the attributes of the calling thread, so it has to happen inside the callback to
    // measure the stack that the configuration is built on.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return std::expected<config::AppContext, std::string>(test_context());
  };
  o.hooks.tray_icon_png = tray_png();
  EXPECT_EQ(run_app(o), 0);
  // 0x800000 bytes are 8 MiB. If the callback never ran, `stack` would still be 0 and fail here.
  EXPECT_GE(stack, 0x800000u);
}

TEST(AppContext, MainWindowAndPackage) {
  auto ctx = test_context();
  ASSERT_EQ(ctx.config.windows.size(), 1u);
  const auto& w = ctx.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.width, 1600);
  EXPECT_EQ(w.height, 1100);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_FALSE(w.visible);
  EXPECT_EQ(ctx.package.version.patch, 14);
  // "uk.co.quartzmantle.pro" has 22 characters.
  EXPECT_EQ(ctx.config.identifier.size(), 22u);
  auto bad = config::default_build_settings();
  // A version needs all three parts; "1.0" has no patch number and is refused.
  bad.version = "1.0";
  EXPECT_FALSE(config::build_app_context(bad));
}

}  // namespace
}  // namespace palox::app

namespace palox::config {
namespace {

// These defaults differ from the program's main window, which is 1600 by 1100 and starts
// invisible. A window record that leaves out `visible` would therefore show at once.
TEST(AppContext, WindowRecordWithoutKeysTakesTheShellDefaults) {
  const WindowConfig w;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.resizable);
  EXPECT_TRUE(w.decorations);
  EXPECT_TRUE(w.shadow);
  EXPECT_FALSE(w.min_width.has_value());
}

TEST(AppContext, OnlyTheUpdaterHasPluginSettings) {
  auto s = default_build_settings();
  auto ctx = build_app_context(s);
  ASSERT_TRUE(ctx);
  const auto plugins = nlohmann::json::parse(plugin_settings_json(ctx->config));
  // The exact sizes make the test fail if another plugin gains settings or the updater gains a
  // third key.
  ASSERT_EQ(plugins.size(), 1u);
  const auto& updater = plugins.at("updater");
  ASSERT_EQ(updater.size(), 2u);
  EXPECT_EQ(updater.at("endpoints"), nlohmann::json::array({s.update_endpoint}));
  EXPECT_TRUE(updater.at("endpoints")[0].get<std::string>().ends_with("/pro/latest.json"));
  EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
  EXPECT_EQ(ctx->config.product_name, "Palox Vozedudoz Pro");
  EXPECT_EQ(ctx->config.version, "1.0.14");
}

}  // namespace
}  // namespace palox::config

namespace palox::app {
namespace {

TEST(RunApp, AShellThatCannotBeBuiltEndsWithCodeOne) {
  shell::FakeShellBuilder builder;
  builder.fail_build = "cannot open the display";
  RunOptions o;
  o.builder = &builder;
  o.build_context = [] { return std::expected<config::AppContext, std::string>(test_context()); };
  EXPECT_EQ(run_app(o), 1);
}

TEST(RunApp, LoopEndHookRunsWhileTheShellStillExists) {
  shell::FakeShellBuilder builder;
  RunOptions o;
  o.builder = &builder;
  o.build_context = [] { return std::expected<config::AppContext, std::string>(test_context()); };
  o.hooks.tray_icon_png = tray_png();
  bool shell_alive = false;
  // The builder keeps one reference to the shell itself, so a count above 1 means that another
  // owner still holds it when the hook runs.
  o.on_loop_end = [&] { shell_alive = builder.built && builder.built.use_count() > 1; };
  EXPECT_EQ(run_app(o), 0);
  EXPECT_TRUE(shell_alive);
}

// A shell that has to end the program from inside its loop (the GTK shell after WebKitGTK's fatal
// error) runs the same hook first.
TEST(RunApp, TheShellIsHandedTheLoopEndHook) {
  shell::FakeShellBuilder builder;
  RunOptions o;
  o.builder = &builder;
  o.build_context = [] { return std::expected<config::AppContext, std::string>(test_context()); };
  o.hooks.tray_icon_png = tray_png();
  int ends = 0;
  o.on_loop_end = [&] { ++ends; };
  EXPECT_EQ(run_app(o), 0);
  ASSERT_TRUE(builder.loop_end);
  builder.loop_end();
  // One run comes from within run_app and one from the call above, so a hook must tolerate being
  // run twice.
  EXPECT_EQ(ends, 2);
}

}  // namespace
}  // namespace palox::app
