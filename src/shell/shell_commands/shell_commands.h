#pragma once
// The small shell commands (frontend_log, get_system_locale, is_autostart_launch, get_device_id)
// and the tray settings (set_minimise_to_tray, set_tray_title, is_tray_title_supported).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/shell_commands/app_state.h"
#include "shell/commands/command_registry.h"
#include "platform/machine_identity.h"
#include "utils/log.h"

namespace palox::shell_commands {

struct ShellCommandDeps {
  AppState* state = nullptr;
  std::shared_ptr<const platform::MachineIdentitySource> identity;
  std::function<std::optional<std::string>()> preferred_language;
  utils::LogSink log;  // one line, without its line feed
  // Puts the glance record's tray texts on the icon again (the collector's tray update).
  std::function<void()> refresh_tray;
};
ShellCommandDeps default_shell_command_deps();

// The most of a frontend_log message that reaches the log; a longer one is cut and marked.
inline constexpr std::size_t kFrontendLogMaxBytes = 4096;

void register_shell_commands(commands::CommandRegistry& registry, ShellCommandDeps deps = default_shell_command_deps());

}  // namespace palox::shell_commands
