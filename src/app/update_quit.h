#pragma once
// The end of the program after an update was installed: the tray's quit path, plus the
// closing of an open recording, then a start of the newly installed program.
#include <atomic>
#include <string>
#include <vector>

namespace palox::app {

struct UpdateQuit {
  std::atomic<bool> requested{false};
};
UpdateQuit& update_quit();

// Marks the session the collector records into as complete, ended now; none open is no error.
void close_open_recording();

// Replaces the process with the program file now installed at the running program's path.
void start_installed_program(const std::vector<std::string>& argv);

}  // namespace palox::app
