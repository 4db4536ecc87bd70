#pragma once
// Where the modules plug in the bodies of the table's commands.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shell/commands/command_args.h"
#include "utils/result.h"

namespace palox::commands {

struct CallContext {
  std::string window;  // label of the calling window ("main", "glance"; empty for tools)
  // When the call came in: a body that waits for something measures its patience from here.
  std::chrono::steady_clock::time_point called = std::chrono::steady_clock::now();
};

using CommandResult = utils::Result<Json>;
using CommandBody = std::function<CommandResult(const CommandArgs&, const CallContext&)>;
// Answers a request once, from any thread.
using Resolver = std::function<void(CommandResult)>;
// A body that starts its work without blocking and answers through the resolver later (from
// any thread); the dispatcher runs it on the calling thread instead of a worker.
using AsyncCommandBody = std::function<void(const CommandArgs&, const CallContext&, Resolver)>;

class CommandRegistry {
 public:
  // The name must be one of the table's (std::logic_error otherwise: a programming fault).
  void set_body(std::string_view name, CommandBody body);
  const CommandBody* body(std::string_view name) const;
  // Beside the blocking body of a task command, for callers that must not wait for it.
  void set_async_body(std::string_view name, AsyncCommandBody body);
  const AsyncCommandBody* async_body(std::string_view name) const;
  std::vector<std::string_view> unbuilt() const;

  // The module whose register function runs now; each body set from here on remembers it,
  // so a check can compare it with the table row's owner. Returns the registry for chaining.
  CommandRegistry& registering_as(Owner owner);
  // Who registered the body; nothing for a body set outside any registering_as.
  std::optional<Owner> registered_by(std::string_view name) const;

 private:
  struct Entry {
    CommandBody body;
    std::optional<Owner> registered_by;
  };
  std::unordered_map<std::string_view, Entry> bodies_;
  std::unordered_map<std::string_view, AsyncCommandBody> async_bodies_;
  std::optional<Owner> registering_;
};

// The text a command without a body answers.
std::string not_built_text(std::string_view name);

}  // namespace palox::commands
