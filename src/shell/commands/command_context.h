#pragma once
// What command bodies and hooks get from the program: paths, the runtime and the shell.
#include <memory>
#include <string>

#include "shell/commands/runtime.h"
#include "platform/paths.h"
#include "shell/core/shell.h"
#include "shell/core/shell_ref.h"

namespace palox::commands {

using shell::ShellRef;

struct Services {
  std::string identifier;
  platform::Paths paths;
  commands::AsyncRuntime* runtime = nullptr;
  std::shared_ptr<ShellRef> shell = std::make_shared<ShellRef>();
};

}  // namespace palox::commands
