#pragma once
// What command bodies and hooks get from the program: paths, the runtime and the shell.
#include <atomic>
#include <memory>
#include <string>

#include "lib/runtime.h"
#include "platform/paths.h"
#include "shell/core/shell.h"

namespace palox::app {

// The shell exists only once the event loop is about to run; bodies look it up when called.
class ShellRef {
 public:
  void set(shell::Shell* s) { ptr_.store(s); }
  shell::Shell* get() const { return ptr_.load(); }

 private:
  std::atomic<shell::Shell*> ptr_{nullptr};
};

struct Services {
  std::string identifier;
  platform::Paths paths;
  lib::AsyncRuntime* runtime = nullptr;
  std::shared_ptr<ShellRef> shell = std::make_shared<ShellRef>();
};

}  // namespace palox::app
