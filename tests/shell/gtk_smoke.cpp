// Opens the GTK shell on a page from an embedded asset table that invokes one own
// command and one plugin command; prints both answers, saves a screenshot of the
// display and exits 0 when both came back as expected.
//   gtk_smoke SCREENSHOT.png     (under xvfb-run and dbus-run-session)
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "config/app_context.h"
#include "commands/command_registry.h"
#include "commands/dispatcher.h"
#include "commands/runtime.h"
#include "shell/gtk/gtk_shell.h"
#include "assets/embedded_assets.h"

using namespace palox;

int main(int argc, char** argv) {
  const std::string screenshot = argc > 1 ? argv[1] : "";
  char home_template[] = "/tmp/palox-smoke-XXXXXX";
  const std::string home = mkdtemp(home_template);
  for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) setenv(var, home.c_str(), 1);

  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    std::cerr << "smoke: no answer from the page in time" << std::endl;
    std::_Exit(2);
  }).detach();

  shell::Shell* shell_ptr = nullptr;
  int verdict = 1;
  commands::CommandRegistry registry;
  registry.set_body("is_autostart_launch", [](const commands::CommandArgs&, const commands::CallContext&) -> commands::CommandResult {
    return commands::Json(false);
  });
  registry.set_body("frontend_log", [&](const commands::CommandArgs& a, const commands::CallContext&) -> commands::CommandResult {
    const auto report = commands::Json::parse(a.text("msg"), nullptr, false);
    std::cout << "own command answer: " << report["own"].dump() << "\nplugin command answer: " << report["plugin"].dump()
              << std::endl;
    const bool ok = report["own"] == commands::Json{{"ok", true}, {"v", false}} &&
                    report["plugin"] == commands::Json{{"ok", true}, {"v", "1.0.14"}};
    verdict = ok ? 0 : 1;
    std::thread([&, shot = screenshot] {
      std::this_thread::sleep_for(std::chrono::milliseconds(800));  // let the answers paint
      if (!shot.empty()) {
        std::filesystem::create_directories(std::filesystem::path(shot).parent_path());
        const std::string cmd = "import -window root '" + shot + "'";
        if (std::system(cmd.c_str()) != 0) std::cerr << "smoke: screenshot failed" << std::endl;
      }
      shell_ptr->request_exit(verdict);
    }).detach();
    return commands::Json(nullptr);
  });
  commands::AsyncRuntime runtime;
  commands::Dispatcher dispatcher(registry, runtime);

  auto settings = config::default_build_settings();
  settings.version = "1.0.14";
  auto context = config::build_app_context(settings, assets::embedded_asset_table());
  if (!context) return 1;
  context->config.windows.front().width = 900;
  context->config.windows.front().height = 600;

  shell::GtkShellBuilder builder({"smoke.html"});
  builder.set_invoke_handler([&](shell::IpcRequest call) {
    commands::InvokeRequest r{call.command, std::move(call.payload), call.window, std::move(call.resolve)};
    if (!dispatcher.dispatch(r)) r.resolve(std::unexpected(commands::command_not_found_text(r.command)));
  });
  builder.set_setup([&](shell::Shell& s) -> shell::Status {
    shell_ptr = &s;
    return s.show_window("main");
  });
  auto shell = builder.build(std::make_shared<const config::AppContext>(std::move(*context)));
  if (!shell) {
    std::cerr << "smoke: " << shell.error() << std::endl;
    return 1;
  }
  const int code = (*shell)->run();
  std::filesystem::remove_all(home);
  std::cout << "exit " << code << std::endl;
  return code;
}
