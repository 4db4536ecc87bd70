/*
 * Keeps command bodies by name, accepting just names from the command table, and can list the
 * table's commands that still have no body.
 */
#include "commands/command_registry.h"

#include <stdexcept>

namespace palox::commands {

void CommandRegistry::set_body(std::string_view name, CommandBody body) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) throw std::logic_error("no such command in the table: " + std::string(name));
  // The key is the table's own name, not the caller's view: the map stores no text, and the
  // caller's string may be gone later. Setting a body again replaces the earlier one.
  bodies_[spec->name] = std::move(body);
}

const CommandBody* CommandRegistry::body(std::string_view name) const {
  auto it = bodies_.find(name);
  return it == bodies_.end() ? nullptr : &it->second;
}

std::vector<std::string_view> CommandRegistry::unbuilt() const {
  std::vector<std::string_view> out;
  for (const auto& c : command_table())
    if (!bodies_.contains(c.name)) out.push_back(c.name);
  return out;
}

std::string not_built_text(std::string_view name) {
  return "Command " + std::string(name) + " is not built yet";
}

}  // namespace palox::commands
