#pragma once
// Process-wide flags set during start-up or by the front end, read by the shell commands
// and the main window's close rule.
#include <atomic>

namespace palox::shell_commands {

struct AppState {
  std::atomic<bool> hidden_launch{false};
  std::atomic<bool> minimise_to_tray{false};
};

// The one record of the process.
AppState& app_state();

}  // namespace palox::shell_commands
