#include "app/register_all.h"

#include "app/tray_icon.h"

// Each module adds its include and its call below, one line each.

namespace palox::app {

void register_all_commands(lib::CommandRegistry& registry, const Services& services) {
  (void)registry;
  (void)services;
}

lib::SetupHooks make_setup_hooks(const Services& services) {
  lib::SetupHooks hooks;
  hooks.tray_icon_png = tray_icon_png();
  (void)services;
  return hooks;
}

}  // namespace palox::app
