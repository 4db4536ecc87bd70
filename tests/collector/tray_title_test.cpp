// The tray-title switch as the program wires it: set_tray_title writes the glance record's
// flag and asks the collector's tray update to run again; the loop's samples read the same flag.
#include <gtest/gtest.h>

#include "collector/collector_events.h"
#include "collector/fakes.h"
#include "shell/commands/dispatcher.h"
#include "shell/core/fake_shell.h"
#include "shell/shell_commands/shell_commands.h"

namespace palox::collector {
namespace {

using namespace std::chrono_literals;

// The six zeros after the number turn megabits into bits per second, so 50 becomes 50000000. Pass
// a positive number: 0 would give 0000000, which is not valid JSON.
std::string status(int down_mbps) {
  return R"({"dishGetStatus":{"deviceInfo":{"id":"ut-1","softwareVersion":"A"},"downlinkThroughputBps":)" +
         std::to_string(down_mbps) +
         R"(000000,"uplinkThroughputBps":5000000,"popPingLatencyMs":30,"popPingDropRate":0.01}})";
}

// Joins the real command registry and the collector loop to one fake shell. Both sides work on the
// record from glance::glance_state(), which outlives a single test and is therefore reset before
// and after each one.
class TrayTitleSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_glance();
    handle->set(&shell);
    state.app_handle.set(handle);
    shell_commands::ShellCommandDeps deps;
    deps.log = [](std::string_view) {};
    // The callback holds its own shared pointer to the handle, so the handle lives as long as the
    // registered command does.
    deps.refresh_tray = [h = handle] { dispatch_tray_update(h, glance::glance_state()); };  // as the app wires it
    shell_commands::register_shell_commands(registry, std::move(deps));
  }
  void TearDown() override {
    // Detach the shell first, since other owners of the handle must not reach it once the fixture
    // is gone.
    handle->set(nullptr);
    reset_glance();
  }
  static void reset_glance() {
    glance::GlanceState& g = glance::glance_state();
    g.tray_texts.set({});
    g.tray_applied.set({});
    g.tray_title_enabled = true;
    g.app_handle.set(nullptr);
  }
  void switch_title(bool enabled) {
    // The result is read right after dispatch with no wait, so this relies on the command
    // answering before dispatch returns. A failed ASSERT here leaves only this helper, not the
    // calling test.
    commands::AsyncRuntime runtime(1, 1);
    commands::Dispatcher dispatcher(registry, runtime);
    commands::CommandResult got;
    commands::InvokeRequest request{"set_tray_title", commands::Payload(commands::Json{{"enabled", enabled}}), "main",
                                    [&](commands::CommandResult r) { got = std::move(r); }};
    ASSERT_TRUE(dispatcher.dispatch(request));
    ASSERT_TRUE(got) << got.error();
  }
  // Changes the dish's answer, then runs the loop for one second, long enough for one poll to pick
  // it up.
  void sample(int down_mbps) {
    loop.devices.answers[{Device::Dish, "get_status"}] = status(down_mbps);
    loop.ticks_for(1000ms);
  }

  shell::FakeShell shell{{"main"}};
  std::shared_ptr<shell::ShellRef> handle = std::make_shared<shell::ShellRef>();
  CollectorState state;
  // The loop is built from state, so state must be declared above it.
  testing::LoopHarness loop{state, glance::glance_state()};
  commands::CommandRegistry registry;
};

TEST_F(TrayTitleSwitch, ReachesTheTrayTextThroughTheCollectorsUpdate) {
  const std::string title_50 = "30ms \u2193\u2008\u200750 \u2191\u20075.0";
  const std::string title_80 = "30ms \u2193\u2008\u200780 \u2191\u20075.0";
  sample(50);
  EXPECT_EQ(shell.tray_title("main"), title_50);

  switch_title(false);
  EXPECT_EQ(shell.tray_title("main"), "");
  sample(80);  // a new sample while off leaves the title empty
  EXPECT_EQ(shell.tray_title("main"), "");
  // The flag holds back only what reaches the icon. The loop goes on storing the new text, which
  // is why switching on again shows 80 at once, without another sample.
  EXPECT_EQ(glance::glance_state().tray_texts.get().title, title_80);  // still kept for the switch

  switch_title(true);
  EXPECT_EQ(shell.tray_title("main"), title_80);
  switch_title(true);  // no change, nothing to put on the icon
  EXPECT_EQ(shell.tray_title("main"), title_80);
  EXPECT_TRUE(shell.thread_breaches().empty());
}

// A tray that refuses every text.
class RefusingTray : public shell::FakeShell {
 public:
  utils::Status set_tray_title(std::string_view, std::string_view) override {
    return std::unexpected(std::string("no tray icon"));
  }
  utils::Status set_tray_tooltip(std::string_view, std::string_view) override {
    return std::unexpected(std::string("no tray icon"));
  }
};

TEST(TrayUpdate, RefusedTextsAreLogged) {
  RefusingTray tray;
  auto handle = std::make_shared<shell::ShellRef>();
  handle->set(&tray);
  ::testing::internal::CaptureStderr();
  // One text is set and the other cleared, and both are refused. Each failure needs its own log
  // line, so a refused title must not stop the tooltip update.
  post_tray_update(handle, TrayTextChange::set("30ms"), TrayTextChange::clear());
  const std::string err = ::testing::internal::GetCapturedStderr();
  handle->set(nullptr);
  EXPECT_NE(err.find("[Collector] Tray title update failed: no tray icon\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[Collector] Tray tooltip update failed: no tray icon\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace palox::collector
