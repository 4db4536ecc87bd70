/*
 * Checks how a device id is derived, how the UI language is read from environment variables, and
 * how four commands answer through a real Dispatcher. FixedIdentity supplies the identity strings,
 * so nothing depends on the machine running the tests. In the last test the commands get their
 * state, identity, language and log output through ShellCommandDeps, which is filled in before
 * registration.
 */
#include "shell_commands/shell_commands.h"

#include <gtest/gtest.h>

#include "shell_commands/device_identity.h"
#include "commands/dispatcher.h"
#include "platform/locale.h"

namespace palox::shell_commands {
using namespace palox::commands;
namespace {

struct FixedIdentity : platform::MachineIdentitySource {
  std::optional<std::string> guid, uuid;
  std::optional<std::string> machine_guid() const override { return guid; }
  std::optional<std::string> hardware_uuid_output() const override { return uuid; }
};

std::string id_of(std::optional<std::string> guid, std::optional<std::string> uuid) {
  FixedIdentity f;
  f.guid = std::move(guid);
  f.uuid = std::move(uuid);
  return compute_device_id(f);
}

TEST(DeviceId, IsStableAnonymousAndNormalisesItsSources) {
  const std::string plain = id_of("8f2a61c0d0e14f5ba3c1e7b9d2f40a11", std::nullopt);
  EXPECT_EQ(plain.size(), 36u);
  EXPECT_TRUE(plain.starts_with("PLX-"));
  // The 36 characters are the four of PLX- and 32 more. The search starts at index 4, so the
  // prefix's own capitals do not count.
  EXPECT_EQ(plain.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 4), std::string::npos);
  EXPECT_EQ(id_of("  8F2A61C0D0E14F5BA3C1E7B9D2F40A11\n", std::nullopt), plain);
  EXPECT_NE(id_of("8f2a61c0d0e14f5ba3c1e7b9d2f40a12", std::nullopt), plain);

  // The header line and blank lines before the UUID are skipped.
  EXPECT_EQ(id_of(std::nullopt, "UUID\r\n\r\n4C4C4544-0042\r\n"), id_of(std::nullopt, "4c4c4544-0042"));
  // The hardware UUID changes the id even when a machine GUID is present.
  EXPECT_NE(id_of("g", "4c4c4544-0042"), id_of("g", std::nullopt));
  // Without any source the tag alone decides, the same on every such machine.
  EXPECT_EQ(id_of(std::nullopt, std::nullopt), id_of("", "UUID\n"));
}

TEST(SystemLocale, FromTheEnvironment) {
  auto env = [](std::map<std::string, std::string> m) {
    // The map is captured by value because the returned function outlives the argument m.
    return [m](const std::string& k) -> std::optional<std::string> {
      auto it = m.find(k);
      return it == m.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
  };
  // LANGUAGE wins over LANG, the first entry of its colon-separated list is taken, and fr_CA
  // becomes fr-CA.
  EXPECT_EQ(platform::preferred_ui_language(env({{"LANGUAGE", "fr_CA:en"}, {"LANG", "de_DE.UTF-8"}})), "fr-CA");
  EXPECT_EQ(platform::preferred_ui_language(env({{"LANG", "pt_BR.UTF-8"}})), "pt-BR");
  EXPECT_EQ(platform::preferred_ui_language(env({{"LC_ALL", "C"}})), std::nullopt);
  EXPECT_EQ(platform::preferred_ui_language(env({})), std::nullopt);
}

TEST(ShellCommands, AnswerThroughTheDispatcher) {
  AppState state;
  state.hidden_launch = true;
  std::string logged;
  ShellCommandDeps deps;
  deps.state = &state;
  deps.identity = std::make_shared<FixedIdentity>();
  deps.preferred_language = [] { return std::optional<std::string>(); };
  deps.write_stderr = [&](const std::string& s) { logged += s; };
  CommandRegistry registry;
  register_shell_commands(registry, deps);
  AsyncRuntime runtime(1, 1);
  Dispatcher d(registry, runtime);
  auto run = [&](std::string name, std::string args) {
    CommandResult got;
    // got is filled through a reference and returned as soon as dispatch comes back, so run suits
    // only commands that reply during that call.
    InvokeRequest r{name, Payload(Json::parse(args)), "main", [&](CommandResult x) { got = std::move(x); }};
    EXPECT_TRUE(d.dispatch(r));
    return got;
  };
  // With no preferred language the answer falls back to en.
  EXPECT_EQ(*run("get_system_locale", "{}"), "en");
  EXPECT_EQ(*run("is_autostart_launch", "{}"), true);
  EXPECT_TRUE(run("get_device_id", "{}")->get<std::string>().starts_with("PLX-"));
  EXPECT_TRUE(run("frontend_log", R"({"msg":""})")->is_null());
  EXPECT_EQ(logged, "[Frontend] \n");
}

}  // namespace
}  // namespace palox::shell_commands
