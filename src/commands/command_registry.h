#pragma once
// Where the modules plug in the bodies of the table's commands.
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/command_args.h"

namespace palox::commands {

struct CallContext {
  std::string window;  // label of the calling window ("main", "glance"; empty for tools)
};

using CommandResult = std::expected<Json, std::string>;
using CommandBody = std::function<CommandResult(const CommandArgs&, const CallContext&)>;

class CommandRegistry {
 public:
  // The name must be one of the table's (std::logic_error otherwise: a programming fault).
  void set_body(std::string_view name, CommandBody body);
  const CommandBody* body(std::string_view name) const;
  std::vector<std::string_view> unbuilt() const;

 private:
  std::unordered_map<std::string_view, CommandBody> bodies_;
};

// The text a command without a body answers.
std::string not_built_text(std::string_view name);

}  // namespace palox::commands
