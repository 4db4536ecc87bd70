#pragma once
// Which shell a launch gets: the GTK window shell, or the loopback one with --headless.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/commands/command_context.h"
#include "shell/core/shell.h"

namespace palox::app {

struct LaunchOptions {
  bool headless = false;
  bool help = false;     // --help or -h: print the usage and end
  bool version = false;  // --version: print the name and version and end
  std::optional<std::string> mqtt_broker;  // --mqtt-broker URL: this run's broker
  std::vector<std::string> problems;       // options that could not be read, in words
  std::vector<std::string> args;  // launch arguments without the program name
};

LaunchOptions parse_launch(int argc, char** argv);
// What --help prints: the program's launch arguments.
std::string usage_text(const std::string& product_name);
// The built shell is also handed to `shell_ref`, where command bodies find it.
std::unique_ptr<shell::ShellBuilder> make_shell_builder(const LaunchOptions& launch,
                                                        std::shared_ptr<shell::ShellRef> shell_ref = nullptr);

}  // namespace palox::app
