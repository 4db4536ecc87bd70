// Every body that the program registers comes from the module its table row names.
#include <gtest/gtest.h>

#include "app/register_all.h"
#include "shell/commands/command_table.h"

namespace palox::commands {
namespace {

TEST(CommandOwners, EachBodyIsRegisteredByTheModuleItsRowNames) {
  AsyncRuntime runtime(1, 1);
  const Services services = app::make_services(runtime);
  CommandRegistry registry;
  app::register_all_commands(registry, services);
  int built = 0;
  for (const CommandSpec& c : command_table()) {
    if (registry.body(c.name) == nullptr) continue;
    ++built;
    const auto by = registry.registered_by(c.name);
    ASSERT_TRUE(by.has_value()) << c.name << " was registered outside any module's registration";
    // A register call without its own registering_as() inherits the owner of the call before it.
    EXPECT_EQ(owner_name(*by), owner_name(c.owner))
        << c.name << ": registered while registering_as(" << owner_name(*by) << "), its row names "
        << owner_name(c.owner);
  }
  EXPECT_GT(built, 0);
}

}  // namespace
}  // namespace palox::commands
