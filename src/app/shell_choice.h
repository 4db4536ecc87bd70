#pragma once
// Which shell a launch gets: the GTK window shell, or the loopback one with --headless.
#include <memory>
#include <string>
#include <vector>

#include "shell/core/shell.h"

namespace palox::app {

struct LaunchOptions {
  bool headless = false;
  std::vector<std::string> args;  // launch arguments without the program name
};

LaunchOptions parse_launch(int argc, char** argv);
std::unique_ptr<shell::ShellBuilder> make_shell_builder(const LaunchOptions& launch);

}  // namespace palox::app
