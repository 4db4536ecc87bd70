// The glance commands through the dispatcher, against a fake shell and a record of their own.
#include <gtest/gtest.h>

#include "shell/commands/dispatcher.h"
#include "shell/glance/glance_commands.h"
#include "shell/core/fake_shell.h"

namespace palox::glance {
namespace {

using commands::CommandResult;
using commands::Json;

// Runs commands by name through the dispatcher and registry, with the state, shell and clock held
// by the fixture. Tests set GlanceState or the fake shell directly, run a command, then look at
// its answer, the state and the shell's recorded calls and events.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app->set(&shell);
    env.app = app;
    env.now = [] { return Instant(std::chrono::hours(5)); };
    // Accepts the delayed function but drops it, so no wait ever runs out in these tests.
    env.after = [](std::chrono::milliseconds, std::function<void()>) { return true; };
    env.log = [](std::string_view) {};
    register_glance_commands(registry, g, env);
  }
  void TearDown() override {
    // The runtime is joined before the shell reference is cleared, so no worker is left to meet a
    // cleared reference.
    runtime.join();
    app->set(nullptr);
  }

  CommandResult run(const std::string& name, const std::string& args, const std::string& window = "glance") {
    // Starts as an error, so a command that never replies fails the caller's check with "no
    // answer". The reply writes to this local by reference and must therefore arrive before run
    // returns.
    CommandResult got = std::unexpected(std::string("no answer"));
    commands::InvokeRequest r{name, commands::Payload(Json::parse(args)), window,
                              [&](CommandResult x) { got = std::move(x); }};
    EXPECT_TRUE(dispatcher.dispatch(r));
    return got;
  }
  // Each event becomes one line of window, event name and JSON payload, such as: glance
  // glance:identity null.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& e : shell.events()) out.push_back(e.window + " " + e.event + " " + e.payload.dump());
    return out;
  }

  // Only the main window exists at first; a test that needs the card creates it.
  shell::FakeShell shell{{"main"}};
  std::shared_ptr<shell::ShellRef> app = std::make_shared<shell::ShellRef>();
  GlanceState g;
  CardEnv env;
  commands::CommandRegistry registry;
  commands::AsyncRuntime runtime{1, 1};
  commands::Dispatcher dispatcher{registry, runtime};
};

// With no card window there is no theme to report, so dark is null and not false.
TEST_F(CommandsTest, SnapshotBeforeAnyCollection) {
  const auto snap = run("get_glance_snapshot", "{}");
  ASSERT_TRUE(snap) << snap.error();
  // The answer as the bridge writes it to the page: keys in the snapshot's order.
  EXPECT_EQ(snap->dump(), R"({"dark":null,"online":false,"collecting":false,"state":null,"terminalName":null,)"
                          R"("sessionName":null,"publicIp":null,"strings":{},"latencyGoodMs":60,"latencyPoorMs":150,)"
                          R"("points":[]})");
}

TEST_F(CommandsTest, SnapshotKeysInOrderWithRingAndStrings) {
  g.online = true;
  g.collecting = true;
  g.state.set("ONLINE");
  g.public_ip.set("203.0.113.7");
  g.samples.push_back({1000, true, 50.5, 5, 30, 0.5, 1.5, 40});
  // An offline sample has no readings; its empty values must appear as null, not as zero or
  // missing keys.
  g.samples.push_back({2000, false, {}, {}, {}, {}, {}, {}});
  g.strings.set({{"online", "En ligne"}});
  // The text is compared, not the parsed JSON, so key order counts and whole readings keep their
  // decimal: 5 is written as 5.0.
  EXPECT_EQ(glance_snapshot(g, false).dump(),
            R"({"dark":false,"online":true,"collecting":true,"state":"ONLINE","terminalName":null,"sessionName":null,)"
            R"("publicIp":"203.0.113.7","strings":{"online":"En ligne"},"latencyGoodMs":60,"latencyPoorMs":150,)"
            R"("points":[{"t":1000,"online":true,"download":50.5,"upload":5.0,"latency":30.0,"dropRate":0.5,)"
            R"("obstruction":1.5,"power":40.0},{"t":2000,"online":false,"download":null,"upload":null,)"
            R"("latency":null,"dropRate":null,"obstruction":null,"power":null}]})");
  // The theme is set before the window is created; the command then finds dark true from the
  // shell, where the direct call above was handed false.
  shell.dark = true;
  ASSERT_TRUE(shell.create_window(glance_window_spec()));
  EXPECT_EQ((*run("get_glance_snapshot", "{}"))["dark"], true);
}

// Blank means nothing but white space. A name with other characters is kept exactly, outer spaces
// included, so " Roof dish " is not trimmed.
TEST_F(CommandsTest, NamesAreStoredUnlessBlankAndSentOnlyWithEventsOn) {
  struct Case {
    const char* args;
    Json stored;
  };
  const Case cases[] = {
      {R"({"terminalName":"   "})", nullptr},
      {R"({"terminalName":" Roof dish "})", " Roof dish "},
      {"{\"terminalName\":\"\u3000\\t\"}", nullptr},  // Unicode white space
      {R"({"terminalName":null})", nullptr},
      {R"({"terminalName":""})", nullptr},
  };
  ASSERT_TRUE(shell.create_window(glance_window_spec()));
  g.glance_events_enabled = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_TRUE(run("set_glance_identity", c.args, "main"));
    const auto name = g.terminal_name.get();
    EXPECT_EQ(name ? Json(*name) : Json(nullptr), c.stored);
    EXPECT_EQ(events().back(), "glance glance:identity " + c.stored.dump());
  }
  // With events off the name is still stored, and the page gets it from its next snapshot.
  g.glance_events_enabled = false;
  const auto before = events().size();
  ASSERT_TRUE(run("set_glance_session", R"({"sessionName":"Morning run"})", "main"));
  EXPECT_EQ(g.session_name.get(), "Morning run");
  EXPECT_EQ(events().size(), before);
  EXPECT_EQ((*run("get_glance_snapshot", "{}"))["sessionName"], "Morning run");
}

TEST_F(CommandsTest, StringsAreReplacedWholeAndOnlyTexts) {
  ASSERT_TRUE(run("set_glance_strings", R"({"strings":{"online":"En ligne","quit":"Quitter"}})", "main"));
  ASSERT_TRUE(run("set_glance_strings", R"({"strings":{"offline":"Hors ligne"}})", "main"));
  EXPECT_EQ(g.strings.get(), (std::map<std::string, std::string>{{"offline", "Hors ligne"}}));
  // One value of the wrong type rejects the whole call before anything is stored, so the earlier
  // single entry remains.
  const auto bad = run("set_glance_strings", R"({"strings":{"online":5}})", "main");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid args `strings` for command `set_glance_strings`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(g.strings.get().size(), 1u);  // unchanged
  EXPECT_FALSE(run("set_glance_events", R"({"enabled":"yes"})"));
  EXPECT_FALSE(run("glance_fit", R"({})"));
}

TEST_F(CommandsTest, FitHideAndOpenAnswerNullWithOrWithoutWindows) {
  for (const char* name : {"glance_fit", "glance_hide", "glance_open_main"}) {
    const auto answer = run(name, R"({"height":500})");
    ASSERT_TRUE(answer) << name;
    EXPECT_TRUE(answer->is_null());
  }
  // All three calls come from glance_open_main; without a card, fit and hide leave the shell
  // alone.
  EXPECT_EQ(shell.calls(), (std::vector<std::string>{"show main", "unminimize main", "focus main"}));

  ASSERT_TRUE(shell.create_window(glance_window_spec()));
  // Marks the card as waiting for its first height, so this fit also shows it. The reported 900 is
  // cut to the upper limit of 720.
  g.awaiting_height = true;
  ASSERT_TRUE(run("glance_fit", R"({"height":900})"));
  EXPECT_EQ(shell.logical_size("glance").height, 720);
  EXPECT_TRUE(shell.window_visible("glance"));
  g.glance_events_enabled = true;
  // Opening the main window also hides the card and switches its events off.
  ASSERT_TRUE(run("glance_open_main", "{}"));
  EXPECT_FALSE(shell.window_visible("glance"));
  EXPECT_FALSE(g.glance_events_enabled.load());
  EXPECT_TRUE(shell.window_visible("main"));
}

TEST_F(CommandsTest, QuitAsksTheShellToExitWithZero) {
  ASSERT_TRUE(run("glance_quit", "{}"));
  EXPECT_EQ(shell.exit_code(), 0);
}

TEST_F(CommandsTest, EventsSwitchStoresTheFlag) {
  ASSERT_TRUE(run("set_glance_events", R"({"enabled":true})"));
  EXPECT_TRUE(g.glance_events_enabled.load());
  ASSERT_TRUE(run("set_glance_events", R"({"enabled":false})"));
  EXPECT_FALSE(g.glance_events_enabled.load());
}

}  // namespace
}  // namespace palox::glance
