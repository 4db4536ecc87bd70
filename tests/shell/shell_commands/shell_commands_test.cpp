/*
 * Checks the small shell commands and the helpers behind them: the device id, the interface
 * language and the text written to the log. The helpers are called directly with made-up machine
 * data, environments and strings. The commands run through a registry and a dispatcher, with their
 * dependencies replaced by lambdas and local state, so nothing depends on the machine running the
 * tests.
 */
#include "shell/shell_commands/shell_commands.h"

#include <gtest/gtest.h>

#include "shell/identity/device_identity.h"
#include "shell/commands/dispatcher.h"
#include "platform/locale.h"
#include "utils/log_text.h"

namespace palox::shell_commands {
using namespace palox::commands;
namespace {

// An empty optional stands for a machine that lacks that source.
struct FixedIdentity : platform::MachineIdentitySource {
  std::optional<std::string> guid, uuid;
  std::optional<std::string> machine_guid() const override { return guid; }
  std::optional<std::string> hardware_uuid_output() const override { return uuid; }
};

std::string id_of(std::optional<std::string> guid, std::optional<std::string> uuid) {
  FixedIdentity f;
  f.guid = std::move(guid);
  f.uuid = std::move(uuid);
  return identity::compute_device_id(f);
}

TEST(DeviceId, IsStableAnonymousAndNormalisesItsSources) {
  const std::string plain = id_of("8f2a61c0d0e14f5ba3c1e7b9d2f40a11", std::nullopt);
  // Four characters of "PLX-" and 32 after it.
  EXPECT_EQ(plain.size(), 36u);
  EXPECT_TRUE(plain.starts_with("PLX-"));
  // The search starts at index 4, because the prefix itself is in upper case.
  EXPECT_EQ(plain.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 4), std::string::npos);
  // Outer white space and letter case in the source must not change the id, or one machine could
  // get two.
  EXPECT_EQ(id_of("  8F2A61C0D0E14F5BA3C1E7B9D2F40A11\n", std::nullopt), plain);
  EXPECT_NE(id_of("8f2a61c0d0e14f5ba3c1e7b9d2f40a12", std::nullopt), plain);

  // The header line and blank lines before the UUID are skipped.
  EXPECT_EQ(id_of(std::nullopt, "UUID\r\n\r\n4C4C4544-0042\r\n"), id_of(std::nullopt, "4c4c4544-0042"));
  // The hardware UUID counts even when a machine GUID is present.
  EXPECT_NE(id_of("g", "4c4c4544-0042"), id_of("g", std::nullopt));
  // Without any source the tag alone decides, the same on every such machine.
  EXPECT_EQ(id_of(std::nullopt, std::nullopt), id_of("", "UUID\n"));
}

TEST(SystemLocale, FromTheEnvironment) {
  auto env = [](std::map<std::string, std::string> m) {
    // The map is captured by copy, because the returned function outlives the parameter m.
    return [m](const std::string& k) -> std::optional<std::string> {
      auto it = m.find(k);
      return it == m.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
  };
  // LANGUAGE wins over LANG, and the first entry of its colon-separated list is taken: "fr_CA:en"
  // gives "fr-CA".
  EXPECT_EQ(platform::preferred_ui_language(env({{"LANGUAGE", "fr_CA:en"}, {"LANG", "de_DE.UTF-8"}})), "fr-CA");
  EXPECT_EQ(platform::preferred_ui_language(env({{"LANG", "pt_BR.UTF-8"}})), "pt-BR");
  // "C" names no language, so it counts the same as an empty environment.
  EXPECT_EQ(platform::preferred_ui_language(env({{"LC_ALL", "C"}})), std::nullopt);
  EXPECT_EQ(platform::preferred_ui_language(env({})), std::nullopt);
}

TEST(ShellCommands, AnswerThroughTheDispatcher) {
  AppState state;
  state.hidden_launch = true;
  std::vector<std::string> logged;
  ShellCommandDeps deps;
  // Only a pointer is handed over, so the state must outlive the commands; it is declared before
  // the registry and therefore destroyed after it.
  deps.state = &state;
  deps.identity = std::make_shared<FixedIdentity>();
  deps.preferred_language = [] { return std::optional<std::string>(); };
  deps.log = [&](std::string_view line) { logged.emplace_back(line); };
  CommandRegistry registry;
  register_shell_commands(registry, deps);
  AsyncRuntime runtime(1, 1);
  Dispatcher d(registry, runtime);
  auto run = [&](std::string name, std::string args) {
    CommandResult got;
    InvokeRequest r{name, Payload(Json::parse(args)), "main", [&](CommandResult x) { got = std::move(x); }};
    EXPECT_TRUE(d.dispatch(r));
    return got;
  };
  // No preferred language is available here, so the command falls back to "en".
  EXPECT_EQ(*run("get_system_locale", "{}"), "en");
  EXPECT_EQ(*run("is_autostart_launch", "{}"), true);
  EXPECT_TRUE(run("get_device_id", "{}")->get<std::string>().starts_with("PLX-"));
  EXPECT_TRUE(run("frontend_log", R"({"msg":""})")->is_null());
  EXPECT_EQ(logged, std::vector<std::string>{"[Frontend] "});
}

// What frontend_log writes for a message: always one line, whatever the page sends.
std::vector<std::string> frontend_log_lines(const std::string& msg) {
  // Only the log hook is filled in, which is enough as long as frontend_log is the one command run
  // here.
  std::vector<std::string> logged;
  ShellCommandDeps deps;
  deps.log = [&](std::string_view line) { logged.emplace_back(line); };
  CommandRegistry registry;
  register_shell_commands(registry, deps);
  AsyncRuntime runtime(1, 1);
  Dispatcher d(registry, runtime);
  CommandResult got;
  InvokeRequest r{"frontend_log", Payload(Json{{"msg", msg}}), "main", [&](CommandResult x) { got = std::move(x); }};
  EXPECT_TRUE(d.dispatch(r));
  EXPECT_TRUE(got && got->is_null());
  return logged;
}

TEST(FrontendLog, WritesOneEscapedBoundedLine) {
  const std::string big(20 * 1024 * 1024, 'a');
  // 4095 ASCII bytes and then a three-byte character across the 4096-byte cut.
  const std::string across = std::string(4095, 'b') + "\u20ac" + "tail";
  // Up to 4096 bytes pass whole; a longer message is cut and followed by its full size, here 20 *
  // 1024 * 1024 = 20971520. In the last row the three-byte character starts at offset 4095, so a
  // cut at 4096 would split it. The cut moves back to 4095, and the size is 4095 + 3 + 4 = 4102.
  struct Case {
    std::string what;
    std::string msg;
    std::string line;
  } cases[] = {
      {"plain", "ready", "[Frontend] ready"},
      {"forged line", "x\n[Collector] Dish back online", "[Frontend] x\\n[Collector] Dish back online"},
      {"terminal sequence", "\x1b[2K\rgone", "[Frontend] \\x1b[2K\\x0dgone"},
      {"tab and DEL", "a\tb\x7f", "[Frontend] a\\x09b\\x7f"},
      {"C1 CSI and text beside it", "\u00e9\u009b31m", "[Frontend] \u00e9\\x9b31m"},
      {"exactly the limit", std::string(4096, 'c'), "[Frontend] " + std::string(4096, 'c')},
      {"20 MB", big, "[Frontend] " + std::string(4096, 'a') + "\u2026 (20971520 bytes)"},
      {"cut inside a character", across, "[Frontend] " + std::string(4095, 'b') + "\u2026 (4102 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(frontend_log_lines(c.msg), std::vector<std::string>{c.line}) << c.what;
}

TEST(LogText, EscapesControlCharactersAndBrokenUtf8) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain \u00e9\u20ac\U0001F600", "plain \u00e9\u20ac\U0001F600"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\n\r\x1b\x7f", "\\n\\x0d\\x1b\\x7f"},
      {"\u0085\u009f\u00a0", "\\x85\\x9f\u00a0"},  // C1 escaped, no-break space kept
      {"\x9b" "31m", "\\x9b31m"},                        // a lone C1 byte, not UTF-8
      {"\xc3", "\\xc3"},                                  // a cut sequence
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},          // overlong '/'
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},          // a surrogate
      {"back\\slash", "back\\slash"},
  };
  for (const auto& c : cases) EXPECT_EQ(utils::escape_control_characters(c.in), c.out) << c.in;
  // The euro sign takes bytes 2 to 4, so a limit of 3 falls inside it and the cut goes back to 2.
  // A limit of 5 just fits the whole text.
  EXPECT_EQ(utils::cut_at_utf8_boundary("ab\u20ac", 3), "ab");
  EXPECT_EQ(utils::cut_at_utf8_boundary("ab\u20ac", 5), "ab\u20ac");
  // Bare continuation bytes offer no character start to go back to, so the cut stays at the limit
  // instead of emptying the text.
  EXPECT_EQ(utils::cut_at_utf8_boundary("\x80\x80\x80\x80\x80", 2), "\x80\x80");
}

}  // namespace
}  // namespace palox::shell_commands
