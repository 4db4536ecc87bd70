// The retention and maintenance commands through the argument reader, on the process-wide
// handle (its own test program, so no other test has set the handle first).
#include <regex>

#include <gtest/gtest.h>

#include "store/database/database_commands.h"
#include "database_test_support.h"
#include "shell/commands/dispatcher.h"

namespace palox::database {
namespace {

// Runs commands by name against a temporary home directory. The paths are filled in before the
// commands are registered with the services that hold them, and home is declared first because it
// must outlive everything that uses those paths.
struct Commands {
  testing::TempDir home;
  commands::CommandRegistry registry;
  commands::Services services;
  Commands() {
    services.paths.app_data = home.path() / "data";
    services.paths.downloads = home.path() / "Downloads";
    register_database_commands(registry, services);
  }
  // Takes the arguments as JSON text and runs the command through the dispatcher, so argument
  // errors appear in the dispatcher's wording.
  commands::CommandResult call(std::string_view name, const std::string& args = "{}") {
    const commands::CommandSpec* spec = commands::find_command(name);
    EXPECT_NE(spec, nullptr) << name;
    return commands::run_body(registry, *spec, commands::Json::parse(args), {});
  }
  // For commands whose answer is a string that itself contains JSON: the string is taken out and
  // parsed. A failed call is reported and yields a null value.
  commands::Json json_text(std::string_view name) {
    auto answer = call(name);
    EXPECT_TRUE(answer) << name << ": " << (answer ? "" : answer.error());
    return answer ? commands::Json::parse(answer->get<std::string>()) : commands::Json();
  }
};

TEST(RetentionCommandsTest, SettingsStatsVacuumAndBackup) {
  Commands c;
  // Nothing has been stored yet, so these are the fallbacks: 14 days for background data and 0 for
  // sessions.
  EXPECT_EQ(c.call("get_retention_config"), commands::Json(14));
  EXPECT_EQ(c.call("get_session_retention_config"), commands::Json(0));

  struct Case {
    std::string name;
    std::string args;
    commands::CommandResult expected;
  };
  // The order matters: a get reads what the set before it stored. The last two entries leave 30
  // and 7 behind, which the checks further down rely on.
  const std::vector<Case> cases = {
      // A negative count is stored as it is and switches the deletion off.
      {"set_retention_config", R"({"days":-5})", commands::Json(nullptr)},
      {"get_retention_config", "{}", commands::Json(-5)},
      {"set_session_retention_config", R"({"days":-1})", commands::Json(nullptr)},
      {"get_session_retention_config", "{}", commands::Json(-1)},
      {"set_retention_config", R"({"days":30})", commands::Json(nullptr)},
      {"set_session_retention_config", R"({"days":7})", commands::Json(nullptr)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name + " " + k.args);
    EXPECT_EQ(c.call(k.name, k.args), k.expected);
  }
  auto not_a_number = c.call("set_retention_config", R"({"days":"ten"})");
  ASSERT_FALSE(not_a_number);
  EXPECT_TRUE(not_a_number.error().starts_with("invalid args `days` for command `set_retention_config`: "))
      << not_a_number.error();
  // The refused call must not have touched the stored value.
  EXPECT_EQ(c.call("get_retention_config"), commands::Json(30));
  EXPECT_EQ(c.call("get_session_retention_config"), commands::Json(7));

  const commands::Json stats = c.json_text("get_db_stats_cmd");
  EXPECT_EQ(stats["retentionDays"], 30);
  // The two settings are themselves rows of the sessions table, so a count of 0 shows that they
  // are left out.
  EXPECT_EQ(stats["sessionCount"], 0);
  EXPECT_GT(stats["dbSizeBytes"].get<std::int64_t>(), 0);

  const commands::Json cleanup = c.json_text("run_retention_cleanup_cmd");
  EXPECT_EQ(cleanup["deletedRows"], 0);
  EXPECT_EQ(cleanup["beforeBytes"], cleanup["afterBytes"]);

  const commands::Json vacuum = c.json_text("vacuum_db_cmd");
  EXPECT_TRUE(vacuum.contains("beforeBytes") && vacuum.contains("afterBytes")) << vacuum.dump();

  auto first = c.call("export_db_backup_cmd");
  auto second = c.call("export_db_backup_cmd");
  ASSERT_TRUE(first && second);
  const std::string name = first->get<std::string>();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(palox-backup-\d{4}-\d{2}-\d{2}\.db)"))) << name;
  // Dropping three characters removes ".db". The second backup on the same day gets "-2" before
  // the extension and so does not overwrite the first.
  EXPECT_EQ(second->get<std::string>(), name.substr(0, name.size() - 3) + "-2.db");
  EXPECT_TRUE(std::filesystem::exists(c.services.paths.downloads / name));
}

}  // namespace
}  // namespace palox::database
