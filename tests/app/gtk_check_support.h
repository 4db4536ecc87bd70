#pragma once
// What the checks of the program's GTK windows share: the in-process fake terminal with a
// shipped fixture, a top-level window found by its title, scripts run in a window's page, and
// the whole program run in this process against the fake terminal while a driver thread checks.
#include "test_paths.h"
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/register_all.h"
#include "app/run_app.h"
#include "app/shell_choice.h"
#include "collector/collector_runner.h"
#include "config/app_context.h"
#include "config/assets/embedded_assets.h"
#include "fake_terminal.h"
#include "shell/commands/dispatcher.h"
#include "shell/gtk/gtk_shell.h"
#include "terminal/starlink/device_api.h"
#include "support/remove_home.h"

namespace palox::gtk_check {

// The program's main window, by its title.
inline constexpr const char* kMainTitle = "Palox Vozedudoz Pro";

// The running check's failures (a process runs one check): each said as "FAIL: ..." and counted.
inline std::atomic<int> failures{0};
inline void fail(const std::string& what) {
  std::cout << "FAIL: " << what << std::endl;
  ++failures;
}

inline std::string fixture_path(const char* fixture) {
  return std::string(PALOX_SOURCE_DIR) + "/tools/fake-terminal/fixtures/" + fixture;
}

// A fake terminal answering from the fixture file at `path`.
inline std::unique_ptr<fake_terminal::FakeTerminal> start_fake_at(fake_terminal::Schema schema, const std::string& path) {
  fake_terminal::Options options;
  options.schema = schema;
  options.fixture_path = path;
  auto started = fake_terminal::FakeTerminal::start(options);
  if (!started) {
    std::cerr << "fake terminal: " << started.error() << std::endl;
    std::exit(1);
  }
  return std::move(*started);
}

inline std::unique_ptr<fake_terminal::FakeTerminal> start_fake(fake_terminal::Schema schema, const char* fixture) {
  return start_fake_at(schema, fixture_path(fixture));
}

// The top-level window with this title, or null. Main thread only.
inline GtkWidget* window_titled(std::string_view title) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it != nullptr; it = it->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(it->data));
    if (t != nullptr && std::string_view(t) == title) found = GTK_WIDGET(it->data);
  }
  g_list_free(windows);
  return found;
}

// Set once the program's event loop has ended: nothing runs on the main thread after that.
inline std::atomic<bool> loop_ended{false};

// Runs fn on the GTK main thread and waits for it, however long a busy machine makes that: fn may
// use the caller's locals. False when the event loop ended first. An idle source, not
// g_main_context_invoke: that runs fn on the calling thread whenever no thread holds the main
// context at that instant (before the loop runs, between two of its turns), and WebKit aborts.
inline bool on_main(std::function<void()> fn) {
  struct Call {
    std::function<void()> fn;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  auto call = std::make_shared<Call>();
  call->fn = std::move(fn);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* held = static_cast<std::shared_ptr<Call>*>(data);
        (*held)->fn();
        std::lock_guard lock((*held)->m);
        (*held)->done = true;
        (*held)->cv.notify_all();
        delete held;
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Call>(call), nullptr);
  std::unique_lock lock(call->m);
  while (!call->cv.wait_for(lock, std::chrono::seconds(1), [&] { return call->done; }))
    if (loop_ended) return false;
  return true;
}

// Runs an async function body in the page of the window with this title; the text it returns,
// or nullopt (no window, no answer, or the script failed: its error is printed).
inline std::optional<std::string> page_call(std::string_view title, const std::string& body) {
  struct Wait {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::optional<std::string> text;
  };
  auto wait = std::make_shared<Wait>();
  bool asked = false;
  on_main([&] {
    GtkWidget* w = window_titled(title);
    // Only a window that holds a web view can answer; asking another would wait for nothing.
    GtkWidget* child = w != nullptr ? gtk_bin_get_child(GTK_BIN(w)) : nullptr;
    if (child == nullptr || !WEBKIT_IS_WEB_VIEW(child)) return;
    auto* view = WEBKIT_WEB_VIEW(child);
    asked = true;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          auto* held = static_cast<std::shared_ptr<Wait>*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
          std::lock_guard lock((*held)->m);
          if (value != nullptr) {
            gchar* s = jsc_value_to_string(value);
            (*held)->text = s != nullptr ? s : "";
            g_free(s);
            g_object_unref(value);
          } else if (error != nullptr) {
            std::cout << "script error: " << error->message << std::endl;
            g_error_free(error);
          }
          (*held)->done = true;
          (*held)->cv.notify_all();
          delete held;
        },
        new std::shared_ptr<Wait>(wait));
  });
  if (!asked) return std::nullopt;
  std::unique_lock lock(wait->m);
  wait->cv.wait_for(lock, std::chrono::seconds(60), [&] { return wait->done; });
  return wait->text;
}

// The script condition holds in that window's page within the limit.
inline bool page_eventually(std::string_view title, const std::string& condition, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (page_call(title, "return String(Boolean(" + condition + "));") == std::string("true")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return false;
}

// The same in the main window's page.
inline std::optional<std::string> page(const std::string& body) { return page_call(kMainTitle, body); }
inline bool eventually(const std::string& condition, std::chrono::seconds limit) {
  return page_eventually(kMainTitle, condition, limit);
}

// Enters the dashboard from the splash in that window's page: empty when the splash went, else
// what went wrong.
inline std::string pass_splash(std::string_view title) {
  using namespace std::chrono_literals;
  if (!page_eventually(title, "document.querySelector('app-splash [data-ref=\"continueBtn\"]')?.disabled === false", 180s))
    return "the splash never offered Enter Dashboard";
  page_call(title, "document.querySelector('app-splash [data-ref=\"continueBtn\"]').click(); return '';");
  if (!page_eventually(title, "!document.querySelector('app-splash') && !document.getElementById('startup-backdrop')", 60s))
    return "the splash did not go";
  return {};
}

// Saves the picture of the window with this title as test-output/NAME (a PNG); false when there
// is no such window or picture.
inline bool save_window_picture(std::string_view title, const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(PALOX_SOURCE_DIR) / "test-output";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const std::string path = (folder / name).string();
  bool saved = false;
  on_main([&] {
    GtkWidget* w = window_titled(title);
    GdkWindow* window = w != nullptr ? gtk_widget_get_window(w) : nullptr;
    if (window == nullptr) return;
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
    if (pixels == nullptr) return;
    saved = gdk_pixbuf_save(pixels, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixels);
  });
  return saved;
}

// In a check run by run_program_checked: the tray's glance toggle of the running program, called
// from the drive thread (it runs on the main thread and returns when done).
inline std::function<void()> toggle_glance;
// In a check run by run_program_checked: the program's fake dish (to refuse connections, say).
inline fake_terminal::FakeTerminal* dish_terminal = nullptr;

// The whole program in this process, its settings pointing at two in-process fake terminals and
// nothing beyond loopback, while `drive` runs on a thread of its own. Prints "<name> gtk check:
// ok" or "... failed" and ends the process: 0 when the program ended with `expected_code` and
// nothing failed. A check still running after `limit` fails. `prepare_home` gets the temporary
// home first; `prepare` gets the program's data folder, with its settings file written, before
// the program starts; `edit_dish` changes the dish's shipped answers for this check.
[[noreturn]] inline void run_program_checked(const std::string& name, std::chrono::seconds limit,
                                             const std::function<void()>& drive, const std::atomic<int>& failures,
                                             const nlohmann::json& settings = nlohmann::json::object(),
                                             int expected_code = 0,
                                             const std::function<void(const std::filesystem::path&)>& prepare = {},
                                             const std::function<void(const std::string& home)>& prepare_home = {},
                                             const std::function<void(nlohmann::json& fixture)>& edit_dish = {}) {
  std::string home_template = "/tmp/palox-" + name + "-gtk-XXXXXX";
  const std::string home = mkdtemp(home_template.data());
  for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DOWNLOAD_DIR"})
    setenv(var, home.c_str(), 1);
  if (prepare_home) prepare_home(home);  // a check's own folders over these, before anything reads them
  // Nothing beyond loopback.
  for (const char* var : {"PALOX_PUBLIC_IP_BASE_URL", "PALOX_WEATHER_BASE_URL", "PALOX_ACCOUNT_SERVICE_URL", "PALOX_SATELLITE_DATA_URL"})
    setenv(var, "http://127.0.0.1:9", 1);
  setenv("PALOX_UPDATE_ENDPOINT", "http://127.0.0.1:9/pro/latest.json", 1);
  setenv("PALOX_TEST", "1", 1);
  shell::prepare_web_process_environment();  // as the program does, before a thread starts
  std::thread([limit] {
    std::this_thread::sleep_for(limit);
    std::cout << "FAIL: the check did not end in time" << std::endl;
    std::_Exit(2);
  }).detach();

  std::string dish_fixture = fixture_path("dish.json");
  if (edit_dish) {
    nlohmann::json fixture = nlohmann::json::parse(std::ifstream(dish_fixture));
    edit_dish(fixture);
    dish_fixture = home + "/dish-fixture.json";
    std::ofstream(dish_fixture) << fixture.dump();
  }
  auto dish = start_fake_at(fake_terminal::Schema::Dish, dish_fixture);
  dish_terminal = dish.get();
  auto router = start_fake(fake_terminal::Schema::Router, "router.json");
  const auto build = config::default_build_settings();
  const std::filesystem::path app_data = std::filesystem::path(home) / build.identifier;
  std::filesystem::create_directories(app_data);
  nlohmann::json stored{
      {"version", 26},
      {"language", "en"},
      {"network", {{"dishAddress", dish->address()}, {"routerAddress", router->address()}, {"connectTimeoutSecs", 3},
                   {"requestTimeoutSecs", 5}, {"bindInterfaceEnabled", false}, {"bindInterface", "en0"}, {"routerAbsent", false}}},
      {"analytics", {{"enabled", false}, {"consent_asked", true}}},
      {"hardware_insights", {{"enabled", false}, {"consent_asked", true}}},
  };
  stored.update(settings);  // a check's own settings over the defaults
  std::ofstream(app_data / "config.json") << stored.dump();
  if (prepare) prepare(app_data);

  commands::AsyncRuntime runtime;
  commands::Services services = app::make_services(runtime);
  commands::CommandRegistry registry;
  app::register_all_commands(registry, services);
  commands::Dispatcher dispatcher(registry, runtime);
  auto builder = app::make_shell_builder(app::LaunchOptions{}, services.shell);
  toggle_glance = [shell = services.shell, toggle = app::glance_tray_hooks(services).toggle] {
    on_main([&] { shell->with([&](shell::Shell& s) { toggle(s); }); });
  };

  app::RunOptions options;
  options.builder = builder.get();
  options.build_context = [build] { return config::build_app_context(build, assets::embedded_asset_table()); };
  options.hooks = app::make_setup_hooks(services);
  options.invoke = app::invoke_handler(dispatcher);
  options.on_loop_end = [shell = services.shell] {
    starlink::cancel_all_device_requests();
    collector::flush_and_stop();
    shell->set(nullptr);
  };
  const std::string verdict_ok = name + " gtk check: ok", verdict_failed = name + " gtk check: failed";
  std::thread driver([&] {
    drive();
    for (int i = 0; i < 50 && !loop_ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!loop_ended) {
      std::cout << (failures == 0 ? verdict_ok : verdict_failed) << std::endl;
      std::fflush(nullptr);
      std::_Exit(failures == 0 ? 0 : 1);
    }
  });
  const int code = app::run_app(std::move(options));
  loop_ended = true;
  driver.join();
  runtime.join_for(std::chrono::milliseconds(750));
  palox::testing::remove_home(home);
  if (code != expected_code) std::cout << "FAIL: the program ended with " << code << ", not " << expected_code << std::endl;
  const bool ok = code == expected_code && failures == 0;
  std::cout << (ok ? verdict_ok : verdict_failed) << std::endl;
  std::fflush(nullptr);
  std::_Exit(ok ? 0 : 1);
}

}  // namespace palox::gtk_check
