#pragma once
// Matches an invoke request against the command table, reads its arguments and runs
// its body on the calling thread or as a task; answers each request once. A task command
// with a non-blocking body starts it on the calling thread, without a worker in between.
#include <functional>
#include <string>
#include <string_view>

#include "shell/commands/command_registry.h"
#include "shell/commands/runtime.h"

namespace palox::commands {

struct InvokeRequest {
  std::string command;
  Payload payload = Json::object();
  std::string window;
  Resolver resolve;
};

class Dispatcher {
 public:
  Dispatcher(const CommandRegistry& registry, AsyncRuntime& runtime)
      : registry_(registry), runtime_(runtime), serial_(runtime), reads_(runtime) {}
  // False for a name that is not in the table: the request is left untouched and unanswered.
  // The payload is moved, never copied; arguments nested too deep are refused by the reader.
  bool dispatch(InvokeRequest& request);

 private:
  const CommandRegistry& registry_;
  AsyncRuntime& runtime_;
  SerialLane serial_;
  SerialLane reads_;
};

// What the shell answers for a name the dispatcher did not take.
std::string command_not_found_text(std::string_view name);

// Runs a body with the read arguments; a body that throws answers its message as the error.
CommandResult run_body(const CommandRegistry& registry, const CommandSpec& spec, const Payload& payload,
                       const CallContext& context);

}  // namespace palox::commands
