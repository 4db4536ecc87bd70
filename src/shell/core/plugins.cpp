/*
 * Maps each PluginKind to its fixed short plugin name; the views point at string literals, so they
 * stay valid for the whole run.
 */
#include "shell/core/shell.h"

namespace palox::shell {

std::string_view plugin_name(PluginKind kind) {
  switch (kind) {
    case PluginKind::ShellOpen: return "shell";
    case PluginKind::FileSystem: return "fs";
    case PluginKind::CredentialStore: return "keyring";
    case PluginKind::Notification: return "notification";
    case PluginKind::OsInfo: return "os";
    case PluginKind::Autostart: return "autostart";
    case PluginKind::Updater: return "updater";
    case PluginKind::Process: return "process";
    case PluginKind::Positioner: return "positioner";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

}  // namespace palox::shell
