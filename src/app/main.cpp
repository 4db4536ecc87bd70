#include <malloc.h>
#include <pthread.h>
#include <sys/prctl.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/integrations.h"
#include "app/register_all.h"
#include "config/assets/embedded_assets.h"
#include "app/shell_choice.h"
#include "collector/collector_runner.h"
#include "config/app_context.h"
#include "shell/commands/dispatcher.h"
#include "shell/gtk/gtk_shell.h"
#include "app/run_app.h"
#include "app/stack_guard.h"
#include "app/update_quit.h"
#include "platform/paths.h"
#include "shell/plugins/linux_services.h"
#include "shell/updater/updater_plugin.h"
#include "shell/updater/updater_settings.h"
#include "terminal/starlink/device_api.h"
#include "utils/child_process.h"
#include "utils/log.h"

namespace {

// How long the quit waits for commands still running once the loop has ended.
constexpr std::chrono::milliseconds kQuitWait{750};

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
  // Blocks of 256 KiB and more get mappings of their own, given back as they are freed. Left to
  // itself glibc raises this bound to the largest block freed so far (up to 32 MiB), and the
  // request bodies, answers and decoded files after it stayed in its heaps once freed.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  prctl(PR_SET_NAME, "main");
  app::install_stack_overflow_reporter("main");
  block_stop_signals();

  const auto build = config::default_build_settings();
  const app::LaunchOptions launch = app::parse_launch(argc, argv);
  // Answered before anything needs a display or starts a thread.
  if (launch.help) {
    std::fputs(app::usage_text(config::product_name()).c_str(), stdout);
    return 0;
  }
  if (launch.version) {
    std::printf("%s %s\n", config::product_name().c_str(), build.version.c_str());
    return 0;
  }
  // The environment is changed only while no other thread can read it.
  if (!launch.headless) shell::prepare_web_process_environment();
  commands::AsyncRuntime runtime;
  commands::Services services = app::make_services(runtime);

  commands::CommandRegistry registry;
  app::register_all_commands(registry, services);
  commands::Dispatcher dispatcher(registry, runtime);

  auto builder = app::make_shell_builder(launch, services.shell);

  app::RunOptions options;
  options.builder = builder.get();
  options.build_context = [build] { return config::build_app_context(build, assets::embedded_asset_table()); };
  options.args = launch.args;
  options.hooks = app::make_setup_hooks(services);
  options.hooks.start_integrations = [services, launch] { app::start_integrations(services, launch); };
  options.invoke = app::invoke_handler(dispatcher);
  // Quit, the last window closing and SIGINT/SIGTERM all end the loop. Device exchanges on the
  // wire are cancelled rather than waited for (a terminal that never answers would hold the
  // quit for its whole deadline); then the collector writes what it buffered and stops before
  // the shell it emits to goes away. The programs the tools still run are ended (an iPerf test
  // may last ten minutes); whatever this misses ends with the process.
  // An installed update ends the program through the same path, and closes an open recording.
  options.on_loop_end = [shell = services.shell, services] {
    app::stop_integrations(services);
    starlink::cancel_all_device_requests();
    collector::flush_and_stop();
    utils::end_running_children();
    if (app::update_quit().requested.load()) app::close_open_recording();
    shell->set(nullptr);
  };
  const auto update_overrides = updater::test_overrides_from_env();
  const auto quit_for_update = [shell = services.shell] {
    app::update_quit().requested = true;
    shell->with([](shell::Shell& s) { s.request_exit(0); });
  };
  const auto cache = platform::resolve_paths(build.identifier).cache;
  options.updater = std::make_shared<updater::UpdaterPlugin>(
      updater::make_installer(update_overrides, cache),
      updater::UpdaterHooks{
          [shell = services.shell](const std::string& window, const std::string& event, const nlohmann::json& payload) {
            shell->with([&](shell::Shell& s) { s.emit_to(window, event, payload); });
          },
          quit_for_update},
      cache / "updates", update_overrides);
  // The page's "Restart Now" after an installed update takes the installer's own way out.
  shell::set_restart_through_quit([quit_for_update]() -> shell::Status {
    quit_for_update();
    return {};
  });
  const int code = app::run_app(std::move(options));
  // What still runs now (a long tool run, a step that ignores the cancel) does not hold the
  // process: its answer has nowhere to go.
  const bool joined = runtime.join_for(kQuitWait);
  if (!joined) utils::log_line("[App] Commands still running at quit; the program ends without them");
  // As the installer of other systems does, the new version starts once this one has ended.
  if (app::update_quit().requested.load() && !update_overrides.install_dir) {
    std::fflush(nullptr);
    app::start_installed_program(std::vector<std::string>(argv, argv + argc));
  }
  if (!joined) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}
