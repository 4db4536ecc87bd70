/*
 * Pins the contents of the static command table: how many rows there are, who owns them, which run
 * mode they use and what arguments they declare. The tests only read the table through
 * command_table and find_command and run no command. A deliberate change to a row therefore has to
 * be repeated in the figures here.
 */
#include "shell/commands/command_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace palox::commands {
namespace {

// The owner counts and the mode counts each add up to the 116 rows, so a new command changes all
// three. The registry test that expects 116 unbuilt commands changes with them.
TEST(CommandTable, HoldsEveryCommandOnceWithTheCountsPerOwnerAndMode) {
  auto table = command_table();
  EXPECT_EQ(table.size(), 116u);
  std::set<std::string_view> names;
  std::map<std::string_view, int> per_owner;
  std::map<RunMode, int> per_mode;
  for (const auto& c : table) {
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    ++per_owner[owner_name(c.owner)];
    ++per_mode[c.mode];
  }
  // Compares the whole map, so an owner missing from this list fails as surely as a wrong count.
  EXPECT_EQ(per_owner, (std::map<std::string_view, int>{
                           {"shell_commands", 7}, {"secrets", 3}, {"route", 3}, {"screenshot", 1}, {"glance", 9},
                           {"starlink", 12}, {"firmware", 1}, {"database", 34},
                           {"collector", 13}, {"ping", 2}, {"traceroute", 1}, {"network_tools", 2}, {"iperf", 1},
                           {"public_ip", 1}, {"gps", 4}, {"weather", 3}, {"tle", 1}, {"analytics", 1},
                           {"diagnostics", 2}, {"pdf", 1}, {"reports", 5}, {"router_history", 2}, {"metrics", 4}, {"mqtt", 3}}));
  EXPECT_EQ(per_mode[RunMode::Main], 55);
  EXPECT_EQ(per_mode[RunMode::Task], 24);
  EXPECT_EQ(per_mode[RunMode::TaskBlocking], 3);
  EXPECT_EQ(per_mode[RunMode::Serial], 14);
  EXPECT_EQ(per_mode[RunMode::SerialRead], 20);
}

// Everything that can wait out the database's busy time-out stays off the main thread.
TEST(CommandTable, NoStoreCommandRunsOnTheMainThread) {
  for (const auto& c : command_table()) {
    // The flush command is matched by name, so it is covered whichever owner its row gives.
    if (c.owner == Owner::Database || c.name == "collector_flush_now") {
      EXPECT_NE(c.mode, RunMode::Main) << c.name;
    }
  }
}

TEST(CommandTable, BlockingTasksAreTheArchiveQueryPortCheckAndScreenCapture) {
  std::set<std::string_view> blocking;
  for (const auto& c : command_table())
    if (c.mode == RunMode::TaskBlocking) blocking.insert(c.name);
  EXPECT_EQ(blocking, (std::set<std::string_view>{"query_chart_archive_cmd", "check_port", "capture_screenshot"}));
}

TEST(CommandTable, LookupIsExact) {
  // Proves the exact name is found first; otherwise the near misses below would pass on an empty
  // table.
  ASSERT_NE(find_command("dish_request"), nullptr);
  for (std::string_view name : {"DISH_REQUEST", "dish_request ", "dish-request", "", "dish_reques"})
    EXPECT_EQ(find_command(name), nullptr) << name;
}

TEST(CommandTable, RowsCarryTheirArguments) {
  const CommandSpec* c = find_command("create_session_bookmark");
  ASSERT_NE(c, nullptr);
  // Stops the test on a wrong size, because the lines below index up to args[5].
  ASSERT_EQ(c->args.size(), 8u);
  EXPECT_EQ(c->args[0].key, "id");
  EXPECT_EQ(c->args[3].key, "startTime");
  EXPECT_EQ(c->args[3].type, ArgType::Integer);
  EXPECT_FALSE(c->args[3].optional);
  EXPECT_TRUE(c->args[5].optional);
  EXPECT_EQ(find_command("run_iperf")->args[1].type, ArgType::Unsigned16);
  EXPECT_EQ(find_command("get_glance_snapshot")->result, ResultForm::JsonValue);
}

}  // namespace
}  // namespace palox::commands
