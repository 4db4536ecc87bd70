#include "app/shell_choice.h"

#include <csignal>

#include "shell/core/fake_shell.h"

namespace palox::app {

LaunchOptions parse_launch(int argc, char** argv) {
  LaunchOptions o;
  for (int i = 1; i < argc; ++i) {
    o.args.emplace_back(argv[i]);
    if (o.args.back() == "--headless") o.headless = true;
  }
  return o;
}

namespace {

// Until a window shell is linked in: runs the setup step, then waits for SIGINT/SIGTERM.
class WaitingShell : public shell::FakeShell {
 public:
  int run() override {
    if (int rc = FakeShell::run(); rc != 0) return rc;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    int sig = 0;
    sigwait(&set, &sig);
    return 0;
  }
};

class WaitingShellBuilder : public shell::FakeShellBuilder {
 public:
  std::expected<std::unique_ptr<shell::RunnableShell>, std::string> build(
      std::shared_ptr<const config::AppContext> ctx) override {
    context = std::move(ctx);
    auto s = std::make_unique<WaitingShell>();
    s->set_setup(setup);
    return s;
  }
};

}  // namespace

std::unique_ptr<shell::ShellBuilder> make_shell_builder(const LaunchOptions&) {
  return std::make_unique<WaitingShellBuilder>();
}

}  // namespace palox::app
