/*
 * Takes the program from its launch options to an exit code. run_app registers the plugins and
 * installs a setup step, builds the configuration on a separate thread, then builds the shell and
 * runs its loop. The setup step reaches that configuration through a shared holder, which is empty
 * when the step is installed and must be filled before the shell is built. setup_app names the
 * secret store, opens the database, starts retention, creates the tray and shows the window, in
 * that order.
 */
#include "app/run_app.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "app/png_check.h"
#include "shell/secrets/app_secrets.h"
#include "utils/log.h"

namespace palox::app {

// The development identifiers are checked first, since one holding "pro" would otherwise get the
// release name. Beyond them a match anywhere in the text counts: "org.sample.pro" gives
// pro_release, and an identifier with no "pro" gives home_release.
std::string secret_service_name_for(const std::string& identifier, const config::KnownIdentifiers& known) {
  if (identifier == known.home_dev || identifier == known.pro_dev) return identifier;
  if (identifier.find("pro") != std::string::npos) return known.pro_release;
  return known.home_release;
}

bool is_hidden_launch(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--hidden") return true;
  return false;
}

std::vector<shell::MenuItem> tray_menu_items() {
  const shell::MenuItem show{"show", "Open"}, quit{"quit", "Quit"}, glance{"glance", "Glance"};
  return {glance, show, quit};
}

shell::Status decode_tray_icon(const std::vector<std::uint8_t>& png) {
  // explain_setup_failure recognises this error by its opening words, so a change of the text has
  // to be made in both places.
  if (auto ok = check_png(png); !ok) return std::unexpected("Failed to load tray icon: " + ok.error());
  return {};
}

std::vector<shell::PluginSpec> plugin_registrations() {
  using K = shell::PluginKind;
  return {{K::ShellOpen, {}}, {K::FileSystem, {}}, {K::CredentialStore, {}},
          {K::Notification, {}}, {K::OsInfo, {}}, {K::Autostart, {"--hidden"}},
          {K::Updater, {}}, {K::Process, {}}, {K::Positioner, {}}};
}

namespace {

// The one catch of a thread the setup step starts.
std::function<void()> guarded_entry(std::string what, std::function<void()> body) {
  // An exception that leaves a std::thread's function ends the whole program, so both kinds of
  // throw stop here as a log line.
  return [what = std::move(what), body = std::move(body)] {
    try {
      body();
    } catch (const std::exception& e) {
      utils::log_line("[App] " + what + " failed: " + e.what());
    } catch (...) {
      utils::log_line("[App] " + what + " failed with an unknown exception");
    }
  };
}

}  // namespace

shell::Status setup_app(shell::Shell& shell, const config::AppContext& context, const std::vector<std::string>& args,
                        const SetupHooks& hooks, shell_commands::AppState& state) {
  secrets::service_name().set(secret_service_name_for(context.config.identifier, config::known_identifiers()));

  if (hooks.open_database) {
    PALOX_TRY(hooks.open_database());
  }
  // Retention runs beside the start-up; nothing waits for these threads.
  if (hooks.run_startup_retention) std::thread(guarded_entry("the start-up retention pass", hooks.run_startup_retention)).detach();
  if (hooks.run_daily_retention) std::thread(guarded_entry("the daily retention loop", hooks.run_daily_retention)).detach();

  PALOX_TRY(decode_tray_icon(hooks.tray_icon_png));
  shell::TraySpec tray;
  tray.id = "main";
  tray.icon_png = hooks.tray_icon_png;
  tray.menu = tray_menu_items();
  tray.menu_on_left_click = false;
  // The tray and window callbacks keep a plain pointer to the shell and a copy of the hook: the
  // hooks argument may go away after the setup, the shell may not while they can still fire.
  shell::Shell* s = &shell;
  if (hooks.on_tray_menu) tray.on_menu = [s, h = hooks.on_tray_menu](const std::string& id) { h(*s, id); };
  if (hooks.on_tray_icon) tray.on_icon = [s, h = hooks.on_tray_icon](const shell::TrayIconEvent& e) { h(*s, e); };
  PALOX_TRY(shell.create_tray(std::move(tray)));

  if (shell.window_exists("main") && hooks.on_main_window_event) {
    shell.on_window_event("main", [s, h = hooks.on_main_window_event](const shell::WindowEvent& e) { h(*s, e); });
  }

  const bool hidden = is_hidden_launch(args);
  state.hidden_launch = hidden;
  if (!hidden && shell.window_exists("main")) (void)shell.show_window("main");
  if (hooks.start_integrations) hooks.start_integrations();
  return {};
}

namespace {

struct ContextThread {
  std::function<utils::Result<config::AppContext>()> build;
  std::optional<utils::Result<config::AppContext>> result;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextThread*>(arg);
  try {
    job->result = job->build();
  } catch (const std::exception& e) {
    job->result = std::unexpected(std::string(e.what()));
  }
  return nullptr;
}

// Builds the configuration on a thread with an 8 MiB stack and waits for it.
utils::Result<config::AppContext> build_on_big_stack(std::function<utils::Result<config::AppContext>()> build) {
  ContextThread job{std::move(build), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 0x800000 is 8 * 1024 * 1024 = 8388608 bytes.
  pthread_attr_setstacksize(&attr, 0x800000);
  pthread_t thread;
  // pthread_create returns its error number instead of setting errno, which is why rc goes to
  // strerror.
  const int rc = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::abort();
  }
  pthread_setname_np(thread, "build_app_ctx");
  // job is a local that the thread writes to, so the join must come before result is read and
  // before this function returns.
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

}  // namespace

int run_app(RunOptions options) {
  shell::ShellBuilder& builder = *options.builder;
  for (auto& plugin : plugin_registrations()) {
    if (plugin.kind == shell::PluginKind::Updater) plugin.service = options.updater;
    builder.register_plugin(std::move(plugin));
  }

  auto context_holder = std::make_shared<std::optional<config::AppContext>>();
  auto args = options.args;
  // Copied, not moved, because options.hooks.explain_failure is still read below.
  auto hooks = options.hooks;
  builder.set_setup([context_holder, args, hooks](shell::Shell& shell) {
    return setup_app(shell, **context_holder, args, hooks, shell_commands::app_state());
  });
  builder.set_invoke_handler(std::move(options.invoke));
  if (options.on_loop_end) builder.set_loop_end(options.on_loop_end);
  if (options.hooks.explain_failure) builder.set_setup_failure_explainer(options.hooks.explain_failure);

  auto built = build_on_big_stack(options.build_context);
  if (!built) {
    utils::log_line("creating the generated application context panicked: " + built.error());
    return 101;
  }
  *context_holder = std::move(*built);
  // The shell shares this read-only copy; the setup step uses the one in the holder.
  auto context = std::make_shared<const config::AppContext>(**context_holder);

  auto shell = builder.build(context);
  if (!shell) {
    // No window system, a busy port: a clear line and a plain failure, not an abort with a core dump.
    utils::log_line("error while running the application: " + shell.error());
    return 1;
  }
  const int code = (*shell)->run();
  if (options.on_loop_end) options.on_loop_end();
  return code;
}

}  // namespace palox::app
