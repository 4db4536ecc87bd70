#include "terminal/firmware/firmware_commands.h"

#include "terminal/firmware/firmware_report.h"

namespace palox::firmware {

void register_firmware_commands(commands::CommandRegistry& registry, const commands::Services&) {
  registry.set_body("collect_firmware_report",
                    [](const commands::CommandArgs& a, const commands::CallContext&) -> commands::CommandResult {
                      return commands::Json(collect_firmware_report(a.boolean("dish"), a.boolean("router")));
                    });
}

}  // namespace palox::firmware
