#pragma once
// What command bodies and hooks get from the program: paths, the runtime and the shell.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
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
  // The clock the glance card's guards read; empty is the steady clock. Checks move it ahead.
  std::function<std::chrono::steady_clock::time_point()> steady_now;
  // The id of the session the collector records now, if any: a session is not deleted under it.
  std::function<std::optional<std::string>()> recording_session;
};

}  // namespace palox::commands
