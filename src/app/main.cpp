#include <pthread.h>
#include <sys/prctl.h>

#include <csignal>
#include <iostream>

#include "app/register_all.h"
#include "assets/embedded_assets.h"
#include "app/shell_choice.h"
#include "collector/collector_runner.h"
#include "config/app_context.h"
#include "commands/dispatcher.h"
#include "app/run_app.h"
#include "app/stack_guard.h"

namespace {

// SIGINT and SIGTERM are taken by the shell's loop, not by the default handler.
void block_stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace palox;
  prctl(PR_SET_NAME, "main");
  app::install_stack_overflow_reporter("main");
  block_stop_signals();

  const auto build = config::default_build_settings();
  commands::AsyncRuntime runtime;
  commands::Services services = app::make_services(runtime);

  commands::CommandRegistry registry;
  app::register_all_commands(registry, services);
  commands::Dispatcher dispatcher(registry, runtime);

  const app::LaunchOptions launch = app::parse_launch(argc, argv);
  auto builder = app::make_shell_builder(launch, services.shell);

  app::RunOptions options;
  options.builder = builder.get();
  options.build_context = [build] { return config::build_app_context(build, assets::embedded_asset_table()); };
  options.args = launch.args;
  options.hooks = app::make_setup_hooks(services);
  options.invoke = app::invoke_handler(dispatcher);
  // Quit, the last window closing and SIGINT/SIGTERM all end the loop: the collector writes
  // what it buffered and stops before the shell it emits to goes away.
  options.on_loop_end = [shell = services.shell] {
    collector::flush_and_stop();
    shell->set(nullptr);
  };
  return app::run_app(std::move(options));
}
