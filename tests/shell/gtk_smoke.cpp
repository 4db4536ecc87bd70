// Opens the GTK shell on a page from an embedded asset table that invokes one own
// command and one plugin command; prints both answers, saves a screenshot of the
// display and exits 0 when both came back as expected.
//   gtk_smoke SCREENSHOT.png     (under xvfb-run and dbus-run-session)
// Then the page sends arguments nested too deep, once past the bridge as 100,000 levels of
// raw message and once through it as 1,000 levels; the shell must refuse them with its own
// text and go on answering.
// With --window-sizes (on a 1024x700 screen) it opens windows configured larger and smaller
// than the screen instead and exits 0 when each got its expected first size.
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <webkit2/webkit2.h>
#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "config/app_context.h"
#include "shell/commands/command_registry.h"
#include "shell/commands/dispatcher.h"
#include "shell/commands/runtime.h"
#include "shell/gtk/gtk_shell.h"
#include "config/assets/embedded_assets.h"
#include "support/remove_home.h"

using namespace palox;

namespace {

struct SizeCase {
  std::string label;
  double width, height;
  std::optional<double> min_width, min_height;
  int want_width, want_height;
};

// The screen is 1024x700 and has no panels, so its work area is all of it.
const std::vector<SizeCase> kSizeCases = {
    {"main", 1600, 1100, 800, 600, 1024, 700},      // cut to the work area
    {"fits", 900, 500, std::nullopt, std::nullopt, 900, 500},  // kept as configured
    {"tall", 700, 1000, 400, 300, 700, 700},        // only the side that does not fit
    {"floor", 1200, 900, 1100, 800, 1100, 800},     // never below the minimum size
};

std::string expected_sizes() {
  std::ostringstream out;
  for (const auto& c : kSizeCases) out << c.label << " " << c.want_width << "x" << c.want_height << " ";
  return out.str();
}

// "main 1024x700 fits 900x500 …" of the shown windows, by title.
std::string shown_sizes() {
  std::map<std::string, std::string> sizes;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it != nullptr; it = it->next) {
    GtkWindow* w = GTK_WINDOW(it->data);
    const char* title = gtk_window_get_title(w);
    if (title == nullptr || !gtk_widget_get_visible(GTK_WIDGET(w))) continue;
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    sizes[title] = std::to_string(width) + "x" + std::to_string(height);
  }
  g_list_free(windows);
  std::ostringstream out;
  for (const auto& c : kSizeCases) out << c.label << " " << (sizes.contains(c.label) ? sizes[c.label] : "absent") << " ";
  return out.str();
}

// The page's part of the depth check: its answer comes back as frontend_log "deep: …".
constexpr const char* kDeepArguments = R"js(
(() => {
  const raw = '{"id":4000000000,"cmd":"frontend_log","args":{"msg":' + '['.repeat(100000) + ']'.repeat(100000) + '}}';
  window.webkit.messageHandlers.palox.postMessage(raw);
  let deep = 0;
  for (let i = 0; i < 1000; i++) deep = [deep];
  const { invoke } = window.__PALOX__.core;
  invoke('frontend_log', { msg: deep })
    .then(() => 'resolved', (e) => String(e))
    .then((answer) => invoke('frontend_log', { msg: 'deep: ' + answer }));
})();
)js";

void run_in_pages(const char* script) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it != nullptr; it = it->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(it->data));
    if (child != nullptr && WEBKIT_IS_WEB_VIEW(child))
      webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(child), script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  g_list_free(windows);
}

int check_window_sizes() {
  auto context = config::build_app_context(config::default_build_settings(), assets::embedded_asset_table());
  if (!context) return 1;
  config::WindowConfig base = context->config.windows.front();
  context->config.windows.clear();
  for (const auto& c : kSizeCases) {
    config::WindowConfig w = base;
    w.label = w.title = c.label;
    w.url = "smoke.html";
    w.width = c.width;
    w.height = c.height;
    w.min_width = c.min_width;
    w.min_height = c.min_height;
    w.visible = false;
    w.center = false;
    context->config.windows.push_back(w);
  }
  shell::GtkShellBuilder builder({"smoke.html"});
  builder.set_invoke_handler([](shell::IpcRequest call) { call.resolve(std::unexpected(std::string("no commands"))); });
  builder.set_setup([](shell::Shell& s) -> shell::Status {
    for (const auto& c : kSizeCases)
      if (auto shown = s.show_window(c.label); !shown) return shown;
    // Mapped and configured when the sizes are the expected ones; what they are at the limit otherwise.
    struct Poll {
      shell::Shell* shell;
      std::chrono::steady_clock::time_point end;
    };
    g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
          auto* poll = static_cast<Poll*>(data);
          const std::string got = shown_sizes();
          const bool ok = got == expected_sizes();
          if (!ok && std::chrono::steady_clock::now() < poll->end) return G_SOURCE_CONTINUE;
          std::cout << "window sizes: " << got << std::endl;
          poll->shell->request_exit(ok ? 0 : 1);
          delete poll;
          return G_SOURCE_REMOVE;
        },
        new Poll{&s, std::chrono::steady_clock::now() + std::chrono::seconds(120)});
    return {};
  });
  auto shell = builder.build(std::make_shared<const config::AppContext>(std::move(*context)));
  if (!shell) {
    std::cerr << "smoke: " << shell.error() << std::endl;
    return 1;
  }
  const int code = (*shell)->run();
  if (code != 0) std::cout << "expected:     " << expected_sizes() << std::endl;
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const bool sizes = argc > 1 && std::string_view(argv[1]) == "--window-sizes";
  const std::string screenshot = argc > 1 && !sizes ? argv[1] : "";
  char home_template[] = "/tmp/palox-smoke-XXXXXX";
  const std::string home = mkdtemp(home_template);
  for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) setenv(var, home.c_str(), 1);

  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(240));
    std::cerr << "smoke: no answer from the page in time" << std::endl;
    std::_Exit(2);
  }).detach();

  if (sizes) {
    const int code = check_window_sizes();
    palox::testing::remove_home(home);
    return code;
  }

  shell::Shell* shell_ptr = nullptr;
  int verdict = 1;
  commands::CommandRegistry registry;
  registry.set_body("is_autostart_launch", [](const commands::CommandArgs&, const commands::CallContext&) -> commands::CommandResult {
    return commands::Json(false);
  });
  // Runs on the main thread (a main-mode command of the GTK shell).
  registry.set_body("frontend_log", [&](const commands::CommandArgs& a, const commands::CallContext&) -> commands::CommandResult {
    const std::string msg = a.text("msg");
    if (!msg.starts_with("deep: ")) {
      const auto report = commands::Json::parse(msg, nullptr, false);
      std::cout << "own command answer: " << report["own"].dump() << "\nplugin command answer: "
                << report["plugin"].dump() << std::endl;
      const bool ok = report["own"] == commands::Json{{"ok", true}, {"v", false}} &&
                      report["plugin"] == commands::Json{{"ok", true}, {"v", "1.0.14"}};
      verdict = ok ? 0 : 1;
      run_in_pages(kDeepArguments);
      return commands::Json(nullptr);
    }
    std::cout << "deep arguments answer: " << msg.substr(6) << std::endl;
    if (msg != "deep: invalid args: arguments nested deeper than 64 levels") verdict = 1;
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
  palox::testing::remove_home(home);
  std::cout << "exit " << code << std::endl;
  return code;
}
