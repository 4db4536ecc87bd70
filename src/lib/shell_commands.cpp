/*
 * Supplies the bodies of the small shell commands and the default dependencies they run on.
 * Registration moves the dependencies into one shared record that each body captures, so the
 * record lives as long as the bodies do.
 */
#include "lib/shell_commands.h"

#include <iostream>

#include "lib/device_identity.h"
#include "platform/locale.h"

namespace palox::lib {

ShellCommandDeps default_shell_command_deps() {
  ShellCommandDeps d;
  d.state = &app_state();
  d.identity = platform::linux_machine_identity();
  d.preferred_language = [] { return platform::preferred_ui_language(); };
  d.write_stderr = [](const std::string& line) { std::cerr << line << std::flush; };
  return d;
}

void register_shell_commands(CommandRegistry& registry, ShellCommandDeps deps) {
  auto d = std::make_shared<ShellCommandDeps>(std::move(deps));
  registry.set_body("frontend_log", [d](const CommandArgs& a, const CallContext&) -> CommandResult {
    d->write_stderr("[Frontend] " + a.text("msg") + "\n");
    return nullptr;
  });
  registry.set_body("get_system_locale", [d](const CommandArgs&, const CallContext&) -> CommandResult {
    auto tag = d->preferred_language();
    // No language and an empty one both fall back to English.
    return Json(tag && !tag->empty() ? *tag : std::string("en"));
  });
  registry.set_body("is_autostart_launch", [d](const CommandArgs&, const CallContext&) -> CommandResult {
    // Read when the command is called, not at registration, so a flag set later in start-up is
    // still seen.
    return Json(d->state->hidden_launch.load());
  });
  registry.set_body("get_device_id", [d](const CommandArgs&, const CallContext&) -> CommandResult {
    return Json(compute_device_id(*d->identity));
  });
}

}  // namespace palox::lib
