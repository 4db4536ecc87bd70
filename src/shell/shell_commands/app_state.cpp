/*
 * Hands out the one AppState that all callers in the process share.
 */
#include "shell/shell_commands/app_state.h"

namespace palox::shell_commands {

AppState& app_state() {
  static AppState state;
  return state;
}

}  // namespace palox::shell_commands
