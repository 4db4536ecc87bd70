#pragma once
// Runs this folder's commands through the real dispatcher, registered with the given services.
#include <string>

#include "shell/commands/command_context.h"
#include "shell/commands/dispatcher.h"
#include "network_tools/route/route_and_target_commands.h"

namespace palox::route {
using namespace palox::commands;

class CommandRunner {
 public:
  explicit CommandRunner(const commands::Services& services) { register_route_and_target_commands(registry_, services); }

  // Every command here runs on the calling thread, so the answer is there when dispatch returns.
  CommandResult run(const std::string& name, const std::string& args) {
    CommandResult got = std::unexpected(std::string("no answer"));
    InvokeRequest request{name, Payload(Json::parse(args)), "main", [&](CommandResult x) { got = std::move(x); }};
    if (!dispatcher_.dispatch(request)) return std::unexpected("not in the table: " + name);
    return got;
  }

 private:
  CommandRegistry registry_;
  AsyncRuntime runtime_{1, 1};
  Dispatcher dispatcher_{registry_, runtime_};
};

}  // namespace palox::route
