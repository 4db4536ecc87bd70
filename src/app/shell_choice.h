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
  std::vector<std::string> args;  // launch arguments without the program name
  // The connections to other tools for this run.
  std::optional<std::string> metrics_listen;      // --metrics-listen ADDR:PORT
  std::optional<std::string> metrics_token_file;  // --metrics-token-file FILE
  std::optional<std::string> mqtt_broker;         // --mqtt-broker URL
  // Options given wrong (a value missing): said on the log, the program runs on without them.
  std::vector<std::string> problems;
};

LaunchOptions parse_launch(int argc, char** argv);
// What --help prints: the program's launch arguments.
std::string usage_text(const std::string& product_name);
// The built shell is also handed to `shell_ref`, where command bodies find it.
std::unique_ptr<shell::ShellBuilder> make_shell_builder(const LaunchOptions& launch,
                                                        std::shared_ptr<shell::ShellRef> shell_ref = nullptr);

}  // namespace palox::app
