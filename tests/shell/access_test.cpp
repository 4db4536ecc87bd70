// The access table, the file scopes and the IPC router: which calls pass for which
// window, which fail, and with which texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/access_table.h"
#include "shell/bridge/ipc_router.h"
#include "shell/plugins/autostart.h"
#include "shell/plugins/fs_plugin.h"
#include "shell/plugins/plugin_host.h"

namespace palox::shell {
namespace {

namespace fs = std::filesystem;
using config::OriginKind;

// The totals are exact, so a change to the permissions has to be matched here. There are more
// entries than commands, 234 against 139, because one command can be granted by several entries.
TEST(AccessTable, HasTheResolvedGrantsOfBothWindows) {
  const auto t = config::build_access_table();
  std::size_t entries = 0;
  for (const auto& [name, list] : t.grants) entries += list.size();
  EXPECT_EQ(t.grants.size(), 139u);
  EXPECT_EQ(entries, 234u);
  EXPECT_TRUE(t.denials.empty());
  EXPECT_EQ(t.scopes.size(), 5u);
  ASSERT_TRUE(t.global_scopes.contains("fs"));
  EXPECT_EQ(t.manifests.size(), 19u);
}

// The first six rows ask for the same three commands from both windows, and only main gets them.
// plugin:event|listen passes for glance but fails for the unknown window "settings" and for main
// when the call has a remote origin.
TEST(AccessTable, DecidesEachCallByWindowAndOrigin) {
  const auto t = config::build_access_table();
  struct Case {
    std::string_view command, window;
    OriginKind origin;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:fs|read_text_file", "glance", OriginKind::Local, false},
      {"plugin:updater|check", "glance", OriginKind::Local, false},
      {"plugin:window|set_theme", "glance", OriginKind::Local, false},
      {"plugin:fs|read_text_file", "main", OriginKind::Local, true},
      {"plugin:updater|check", "main", OriginKind::Local, true},
      {"plugin:window|set_theme", "main", OriginKind::Local, true},
      {"plugin:event|listen", "glance", OriginKind::Local, true},
      {"plugin:window|title", "glance", OriginKind::Local, true},
      {"plugin:process|exit", "main", OriginKind::Local, false},
      {"plugin:keyring|get_secret", "main", OriginKind::Local, false},
      {"plugin:os|hostname", "main", OriginKind::Local, false},
      {"plugin:positioner|move_window", "main", OriginKind::Local, false},
      {"plugin:fs|rename", "main", OriginKind::Local, false},
      {"plugin:event|listen", "settings", OriginKind::Local, false},
      {"plugin:event|listen", "main", OriginKind::Remote, false},
  };
  for (const auto& c : cases) {
    auto r = config::check_plugin_call(t, c.command, c.window, c.origin);
    EXPECT_EQ(r.has_value(), c.allowed) << c.command << " from " << c.window;
    // Also tests r itself: if a call passes that should be refused, the line above reports it, and
    // error() must not be read on a result that holds a value.
    if (!c.allowed && !r) {
      EXPECT_EQ(r.error(), "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
}

// Runs file commands against a temporary app data folder with the real access table. A call has to
// pass two gates, the table and then the path scope, and the error text shows which one stopped
// it.
class FsScope : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("palox-fs-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    roots_.app_data = root_ / "app";
    roots_.cache = root_ / "cache";
    // The year folder has to exist already, because writing a session file is tested without
    // creating its folder first.
    fs::create_directories(roots_.app_data / "sessions" / "2024");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Asks the table first and hands the scope it returns to fs_call. A command without a grant ends
  // with the table's error; one with a grant can still fail with "forbidden path" when the scope
  // does not cover its path.
  PluginResult call(std::string_view command, Json args) {
    const std::string name = "plugin:fs|" + std::string(command);
    auto scope = config::check_plugin_call(table_, name, "main", OriginKind::Local);
    if (!scope) return std::unexpected(scope.error());
    return fs_call(roots_, PluginCall{"fs", std::string(command), std::move(args), "main", *scope});
  }
  static Json at(std::string path, Json extra = Json::object()) {
    Json options = {{"baseDir", "AppData"}};
    // update() overwrites existing keys, so a test can replace the base folder: an extra baseDir
    // of "Home" wins over "AppData".
    options.update(extra);
    return Json{{"path", std::move(path)}, {"options", options}};
  }
  // Normalised because the expected messages show the path with its dots resolved.
  std::string forbidden(const std::string& rel) const {
    return "forbidden path: " + (roots_.app_data / rel).lexically_normal().string();
  }

  config::AccessTable table_ = config::build_access_table();
  fs::path root_;
  FsRoots roots_;
};

// The scope depends on the command as well as on the path: config.json may be read and written,
// yet remove and exists are refused for it, while a session file may be removed.
TEST_F(FsScope, SettingsFileAndSessionsOnly) {
  auto write = [&](std::string path) {
    Json a = at(std::move(path));
    a["data"] = "x";
    return call("write_text_file", a);
  };
  EXPECT_TRUE(write("config.json"));
  EXPECT_EQ(*call("read_text_file", at("config.json")), "x");
  EXPECT_TRUE(write("config.json.bad"));  // an unreadable settings file is kept aside
  // The scope admits the ".bad" name above but does not extend to other names that start with
  // config.json.
  EXPECT_EQ(write("config.json.tmp").error(), forbidden("config.json.tmp"));
  EXPECT_TRUE(write("sessions/2024/a.json"));
  EXPECT_TRUE(call("remove", at("sessions/2024/a.json")));
  EXPECT_EQ(write("other.json").error(), forbidden("other.json"));
  // No such file was created, and the answer is still "forbidden" and not "failed to open": the
  // scope is checked before the file is opened.
  EXPECT_EQ(call("read_text_file", at("palox.db")).error(), forbidden("palox.db"));
  EXPECT_EQ(call("remove", at("config.json")).error(), forbidden("config.json"));
  EXPECT_EQ(call("exists", at("config.json")).error(), forbidden("config.json"));
}

TEST_F(FsScope, FoldersItMayCreateAndList) {
  // Removes the folders made by SetUp, so that the mkdir calls really have to create them.
  fs::remove_all(roots_.app_data);
  // An empty path names the base folder itself.
  EXPECT_TRUE(call("mkdir", at("", {{"recursive", true}})));
  EXPECT_TRUE(call("mkdir", at("sessions", {{"recursive", true}})));
  // The grant covers sessions but not the folders below it.
  EXPECT_EQ(call("mkdir", at("sessions/deeper")).error(), forbidden("sessions/deeper"));
  EXPECT_TRUE(call("read_dir", at("sessions")));
  // Written out instead of calling forbidden(""), because joining an empty name would leave a
  // slash at the end of the path.
  EXPECT_EQ(call("read_dir", at("")).error(), "forbidden path: " + roots_.app_data.string());
}

TEST_F(FsScope, DotDotAndLinksCannotLeaveTheScope) {
  std::ofstream(root_ / "secret.txt") << "secret";
  // The path climbs from app/sessions to the root, where secret.txt does exist, so the refusal
  // cannot come from a missing file.
  EXPECT_EQ(call("read_text_file", at("sessions/../../secret.txt")).error(), "forbidden path: " + (root_ / "secret.txt").string());
  EXPECT_EQ(call("read_text_file", at("sessions/../palox.db")).error(), forbidden("palox.db"));
  // The opposite case: dots that lead back to a permitted file are accepted, and the call fails
  // only when it opens the file.
  EXPECT_TRUE(call("read_text_file", at("sessions/../config.json")).error().starts_with("failed to open"));  // in scope, absent
  // By its text the path below lies inside sessions, but the link leads out of it. The error names
  // the path as it was asked for, not the target of the link.
  fs::create_directory_symlink(root_, roots_.app_data / "sessions" / "link");
  EXPECT_EQ(call("read_text_file", at("sessions/link/secret.txt")).error(), forbidden("sessions/link/secret.txt"));
  // An absolute path without a base folder is judged by where it points.
  EXPECT_EQ(call("read_text_file", Json{{"path", (root_ / "secret.txt").string()}}).error(),
            "forbidden path: " + (root_ / "secret.txt").string());
  EXPECT_TRUE(call("read_text_file", at("x", {{"baseDir", "Home"}})).error().starts_with("unknown base directory"));
}

// A dispatcher stand-in that knows one command.
struct RecordingDispatch {
  // Holds window and command in order of arrival, which lets a test prove that a refused call did
  // not get this far.
  std::vector<std::string> seen;
  void operator()(IpcRequest r) {
    seen.push_back(r.window + ":" + r.command);
    // Both of these names answer "done"; other names get the "not found" error. Either way the
    // request is resolved once.
    if (r.command != "get_glance_snapshot" && r.command != "is_autostart_launch")
      return r.resolve(std::unexpected("Command " + r.command + " not found"));
    r.resolve(Json("done"));
  }
};

// Plugin calls are decided by the table, while the program's own commands are checked against the
// window and origin and then dispatched. A refusal and an unknown command give different texts, so
// the expectations show where a call ended.
TEST(IpcRouter, RoutesOwnCommandsByWindowAndPluginsThroughTheTable) {
  const auto table = config::build_access_table();
  PluginEnv env;
  env.version = "1.0.14";
  env.events = std::make_shared<EventRegistry>();
  PluginHost plugins(env);
  auto dispatch = std::make_shared<RecordingDispatch>();
  // The router gets a callable that shares the recorder through the pointer, so the test reads the
  // same list that the calls were added to.
  IpcRouter router(table, plugins, [dispatch](IpcRequest r) { (*dispatch)(std::move(r)); });
  auto ask = [&](std::string cmd, std::string window, OriginKind origin = OriginKind::Local) {
    // Stays in place if handle() returns without answering; the reply is expected during the call,
    // since it is written to this local variable.
    IpcResult out = std::unexpected(std::string("no answer"));
    router.handle(IpcCall{std::move(cmd), Json::object(), std::move(window), origin}, [&](IpcResult a) { out = a; });
    return out;
  };
  EXPECT_EQ(*ask("get_glance_snapshot", "glance"), "done");
  EXPECT_EQ(*ask("is_autostart_launch", "main"), "done");
  EXPECT_EQ(ask("is_autostart_launch", "glance").error(), "Command is_autostart_launch not allowed by ACL");
  // An unknown name from main passes the router and is turned down by the dispatcher, which is why
  // it appears in the list of seen commands.
  EXPECT_EQ(ask("no_such_command", "main").error(), "Command no_such_command not found");
  EXPECT_EQ(ask("is_autostart_launch", "main", OriginKind::Remote).error(),
            "Command is_autostart_launch not allowed by ACL");
  EXPECT_EQ(*ask("plugin:app|version", "glance"), "1.0.14");
  EXPECT_EQ(ask("plugin:fs|read_text_file", "glance").error(), "Command plugin:fs|read_text_file not allowed by ACL");
  // The table lets main make these two calls, as the text is not the "not allowed by ACL" one; it
  // is the shell that does not offer them.
  EXPECT_TRUE(ask("plugin:menu|new", "main").error().ends_with("is not supported by this shell"));
  EXPECT_TRUE(ask("plugin:updater|check", "main").error().ends_with("is not supported by this shell"));
  // Refused calls never reach the dispatcher.
  EXPECT_EQ(dispatch->seen, (std::vector<std::string>{"glance:get_glance_snapshot", "main:is_autostart_launch",
                                                      "main:no_such_command"}));
}

// An object whose innermost array lies `levels` deep (the object itself is level 1).
Json nested(std::size_t levels) {
  Json inner = Json::array();
  // Starts at 2 because the object and the first array already make two levels. For 64 the loop
  // runs 62 times, giving 63 arrays inside the object. Moving the inner value avoids copying the
  // whole nest on each turn.
  for (std::size_t i = 2; i < levels; ++i) {
    Json outer = Json::array();
    outer.push_back(std::move(inner));
    inner = std::move(outer);
  }
  return Json{{"value", std::move(inner)}};
}

// 64 levels are the last to pass and 65 the first to fail, for own commands and plugin calls
// alike. The row with 100000 levels checks that very deep input is answered with an error as well.
TEST(IpcRouter, RefusesArgumentsNestedDeeperThanTheLimit) {
  const auto table = config::build_access_table();
  PluginEnv env;
  env.events = std::make_shared<EventRegistry>();
  PluginHost plugins(env);
  auto dispatch = std::make_shared<RecordingDispatch>();
  IpcRouter router(table, plugins, [dispatch](IpcRequest r) { (*dispatch)(std::move(r)); });
  struct Case {
    std::string command;
    std::size_t levels;
    bool passes;
  };
  const Case cases[] = {{"is_autostart_launch", 64, true},
                        {"is_autostart_launch", 65, false},
                        {"plugin:app|version", 65, false},
                        {"is_autostart_launch", 100000, false}};
  for (const auto& c : cases) {
    IpcResult out = std::unexpected(std::string("no answer"));
    router.handle(IpcCall{c.command, nested(c.levels), "main"}, [&](IpcResult a) { out = std::move(a); });
    EXPECT_EQ(out.has_value(), c.passes) << c.command << " at " << c.levels;
    if (!c.passes) {
      EXPECT_EQ(out.error(), "invalid args: arguments nested deeper than 64 levels");
    }
  }
  // One entry for four calls: the depth is checked before anything is dispatched.
  EXPECT_EQ(dispatch->seen, std::vector<std::string>{"main:is_autostart_launch"});
}

TEST(Plugins, OpensOnlyWebAndMailAddresses) {
  struct Case {
    std::string url;
    bool ok;
  };
  const Case cases[] = {{"https://example.org/a?b=c", true}, {"http://example.org", true},
                        {"mailto:someone@example.org", true}, {"HTTPS://EXAMPLE.ORG", true},
                        {"file:///etc/passwd", false},        {"javascript:alert(1)", false},
                        {"https://", false},                  {"https://a b", false},
                        {"--help", false},                    {"/usr/bin/xterm", false},
                        {"smb://host/share", false},          {"http:example.org", false}};
  for (const auto& c : cases) EXPECT_EQ(check_openable_url(c.url).has_value(), c.ok) << c.url;
}

TEST(Plugins, AutostartEntryStartsTheProgramHidden) {
  const fs::path dir = fs::temp_directory_path() / ("palox-autostart-" + std::to_string(::getpid()));
  // The folder is removed and not made again, so is_enabled() must cope with its absence and
  // enable() has to create it.
  fs::remove_all(dir);
  Autostart a(dir, "uk.example.pro", "Palox Vozedudoz Pro", "/opt/Palox Pro/palox", {"--hidden"});
  EXPECT_FALSE(a.is_enabled());
  ASSERT_TRUE(a.enable());
  EXPECT_TRUE(a.is_enabled());
  std::ifstream in(dir / "uk.example.pro.desktop");
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program path contains a space and must be quoted as a whole, with the argument outside the
  // quotes. The newline in the search text makes sure that nothing follows the argument.
  EXPECT_NE(text.find("Exec=\"/opt/Palox Pro/palox\" --hidden\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  ASSERT_TRUE(a.disable());
  EXPECT_FALSE(a.is_enabled());
  EXPECT_TRUE(a.disable());  // already off
  fs::remove_all(dir);
}

}  // namespace
}  // namespace palox::shell
