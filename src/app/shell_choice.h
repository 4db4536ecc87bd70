#pragma once
// Which shell a launch gets: the GTK window shell, or the loopback one with --headless.
#include <memory>
#include <string>
#include <vector>

#include "commands/command_context.h"
#include "shell/core/shell.h"

namespace palox::app {

struct LaunchOptions {
  bool headless = false;
  std::vector<std::string> args;  // launch arguments without the program name
};

LaunchOptions parse_launch(int argc, char** argv);
// The built shell is also handed to `shell_ref`, where command bodies find it.
std::unique_ptr<shell::ShellBuilder> make_shell_builder(const LaunchOptions& launch,
                                                        std::shared_ptr<shell::ShellRef> shell_ref = nullptr);

}  // namespace palox::app
