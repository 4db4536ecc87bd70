/*
 * Binds the small shell commands and the tray settings to a command registry. The handlers reach
 * the process flags, the machine identity, the locale and the log through one shared
 * ShellCommandDeps, so a caller can replace these; the tray title flag is the exception and lives
 * in the glance record.
 */
#include "shell/shell_commands/shell_commands.h"

#include "shell/identity/device_identity.h"
#include "shell/glance/glance_state.h"
#include "platform/locale.h"
#include "utils/log_text.h"

namespace palox::shell_commands {

using commands::Json;

// refresh_tray stays empty here; set_tray_title checks for that before calling it.
ShellCommandDeps default_shell_command_deps() {
  ShellCommandDeps d;
  d.state = &app_state();
  d.identity = platform::linux_machine_identity();
  d.preferred_language = [] { return platform::preferred_ui_language(); };
  d.log = utils::stderr_log();
  return d;
}

// The dependencies move into one shared object that lives as long as a handler refers to it.
// state, identity, preferred_language and log are used unchecked, so they must be set.
void register_shell_commands(commands::CommandRegistry& registry, ShellCommandDeps deps) {
  auto d = std::make_shared<ShellCommandDeps>(std::move(deps));
  registry.set_body("frontend_log", [d](const commands::CommandArgs& a, const commands::CallContext&) -> commands::CommandResult {
    // A page's text must not end the line or drive the terminal: escaped, and cut when long.
    d->log("[Frontend] " + utils::log_excerpt(a.text("msg"), kFrontendLogMaxBytes));
    return nullptr;
  });
  registry.set_body("get_system_locale", [d](const commands::CommandArgs&, const commands::CallContext&) -> commands::CommandResult {
    // Both a missing and an empty language tag fall back to "en".
    auto tag = d->preferred_language();
    return Json(tag && !tag->empty() ? *tag : std::string("en"));
  });
  registry.set_body("is_autostart_launch", [d](const commands::CommandArgs&, const commands::CallContext&) -> commands::CommandResult {
    return Json(d->state->hidden_launch.load());
  });
  registry.set_body("get_device_id", [d](const commands::CommandArgs&, const commands::CallContext&) -> commands::CommandResult {
    return Json(identity::compute_device_id(*d->identity));
  });
  registry.set_body("set_minimise_to_tray", [d](const commands::CommandArgs& a, const commands::CallContext&) -> commands::CommandResult {
    d->state->minimise_to_tray.store(a.boolean("enabled"));
    return Json(nullptr);
  });
  registry.set_body("set_tray_title", [d](const commands::CommandArgs& a, const commands::CallContext&) -> commands::CommandResult {
    const bool enabled = a.boolean("enabled");
    // exchange stores the new value and returns the previous one in a single atomic step, so only
    // a real change is logged: enabling twice logs once. The tray refresh below runs either way.
    if (glance::glance_state().tray_title_enabled.exchange(enabled) != enabled)
      d->log(std::string("[Glance] Tray title ") + (enabled ? "enabled" : "disabled"));
    if (d->refresh_tray) d->refresh_tray();
    return Json(nullptr);
  });
  registry.set_body("is_tray_title_supported",
                    [](const commands::CommandArgs&, const commands::CallContext&) -> commands::CommandResult { return Json(false); });
}

}  // namespace palox::shell_commands
