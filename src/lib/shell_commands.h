/*
 * Declares the registration of the small shell commands and the record of what they depend on, so
 * that a caller can put its own parts in place of the system's.
 */
#pragma once
// The small shell commands: frontend_log, get_system_locale, is_autostart_launch, get_device_id.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/app_state.h"
#include "lib/command_registry.h"
#include "platform/machine_identity.h"

namespace palox::lib {

// The bodies use these fields without a null check, so a record built by hand must fill those its
// commands need.
struct ShellCommandDeps {
  // Borrowed: it must outlive the registered commands.
  AppState* state = nullptr;
  std::shared_ptr<const platform::MachineIdentitySource> identity;
  std::function<std::optional<std::string>()> preferred_language;
  std::function<void(const std::string&)> write_stderr;
};
ShellCommandDeps default_shell_command_deps();

void register_shell_commands(CommandRegistry& registry, ShellCommandDeps deps = default_shell_command_deps());

}  // namespace palox::lib
