/*
 * Holds the bodies that modules supply for commands in the table, keyed by the table's names.
 * Registration comes first: registering_as sets the owner that later set_body calls record, and
 * Dispatcher then looks bodies up by name. Blocking and async bodies live in separate maps, so one
 * command may have both.
 */
#include "shell/commands/command_registry.h"

#include <stdexcept>

#include "utils/log_text.h"

namespace palox::commands {

void CommandRegistry::set_body(std::string_view name, CommandBody body) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) throw std::logic_error("no such command in the table: " + std::string(name));
  // The key is spec->name, a literal that lives as long as the program; a view of the caller's
  // text could dangle. Setting a name again replaces its body and owner.
  bodies_[spec->name] = Entry{std::move(body), registering_};
}

const CommandBody* CommandRegistry::body(std::string_view name) const {
  auto it = bodies_.find(name);
  return it == bodies_.end() ? nullptr : &it->second.body;
}

void CommandRegistry::set_async_body(std::string_view name, AsyncCommandBody body) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) throw std::logic_error("no such command in the table: " + std::string(name));
  async_bodies_[spec->name] = std::move(body);
}

const AsyncCommandBody* CommandRegistry::async_body(std::string_view name) const {
  auto it = async_bodies_.find(name);
  return it == async_bodies_.end() ? nullptr : &it->second;
}

// Table order; a command with only an async body still counts as unbuilt.
std::vector<std::string_view> CommandRegistry::unbuilt() const {
  std::vector<std::string_view> out;
  for (const auto& c : command_table())
    if (!bodies_.contains(c.name)) out.push_back(c.name);
  return out;
}

CommandRegistry& CommandRegistry::registering_as(Owner owner) {
  registering_ = owner;
  return *this;
}

std::optional<Owner> CommandRegistry::registered_by(std::string_view name) const {
  auto it = bodies_.find(name);
  return it == bodies_.end() ? std::nullopt : it->second.registered_by;
}

std::string not_built_text(std::string_view name) {
  return "Command " + utils::escape_control_characters(name) + " is not built yet";
}

}  // namespace palox::commands
