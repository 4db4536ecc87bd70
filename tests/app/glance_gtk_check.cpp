// The glance card in the desktop shell under Xvfb, with the program's own wiring: the tray
// menu's Glance item (picked through a stand-in tray, the indicator reports nothing) shows the
// card with the fake terminal's figures, its window as tall as its page's content (following
// it as it grows and shrinks) and inside the work area; a focus loss hides it; a second toggle
// shows the same window; hidden for 600 s by the collector's clock (moved ahead by the test)
// it is torn down at the next dish reading and a later toggle builds a new one. Closing the
// main window while the card exists then ends the program.
//   gtk_checks glance      (under xvfb-run and dbus-run-session); prints "glance gtk check: ok"
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "app/register_all.h"
#include "app/run_app.h"
#include "config/assets/embedded_assets.h"
#include "collector/collector_runner.h"
#include "collector/collector_state.h"
#include "shell/commands/dispatcher.h"
#include "config/app_context.h"
#include "fake_terminal.h"
#include "gtk_check_support.h"
#include "gtk_checks.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/glance/glance_window.h"
#include "shell/gtk/gtk_tray.h"
#include "terminal/starlink/device_api.h"
#include "terminal/starlink/device_settings.h"
#include "support/remove_home.h"

using namespace palox;
using namespace std::chrono_literals;

namespace glance_check {

using gtk_check::fail;

using gtk_check::start_fake;

// The collector's and the card's clock, moved ahead on demand.
class OffsetClock final : public collector::Clock {
 public:
  collector::Instant now() const override { return std::chrono::steady_clock::now() + offset.load(); }
  std::int64_t now_ms() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
  std::atomic<std::chrono::steady_clock::duration> offset{std::chrono::steady_clock::duration::zero()};
};

// The tray the shell makes: keeps the TraySpec so the check can pick its items.
class StandInTray final : public shell::TrayIcon {
 public:
  void set_title(std::string_view) override {}
  void set_tooltip(std::string_view) override {}
};
shell::TraySpec g_tray;

shell::Shell* g_shell = nullptr;
std::atomic<bool> g_loop_ended{false};

// Runs fn on the main thread and waits for its result, however long a busy machine makes that (fn
// and the result live here), unless the event loop ends first.
template <typename Fn>
auto on_main(Fn fn) -> decltype(fn()) {
  using R = decltype(fn());
  std::mutex m;
  std::condition_variable cv;
  std::optional<R> result;
  g_shell->run_on_main([&] {
    R r = fn();
    std::lock_guard lock(m);
    result = std::move(r);
    cv.notify_all();
  });
  std::unique_lock lock(m);
  while (!cv.wait_for(lock, 1s, [&] { return result.has_value(); }) && !g_loop_ended) {
  }
  if (!result) {
    fail("the main thread did not answer");
    return R{};
  }
  return *result;
}

GtkWidget* card_window() { return gtk_check::window_titled("Palox Vozedudoz"); }

// What an expression of the card's page gives, as text, or empty.
std::string card_eval(const std::string& script) {
  struct Wait {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::string text;
  };
  auto wait = std::make_shared<Wait>();
  const bool asked = on_main([&] {
    GtkWidget* w = card_window();
    if (w == nullptr) return false;
    auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(w)));
    auto* hold = new std::shared_ptr<Wait>(wait);
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          auto* held = static_cast<std::shared_ptr<Wait>*>(data);
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, nullptr);
          std::lock_guard lock((*held)->m);
          if (value != nullptr) {
            gchar* s = jsc_value_to_string(value);
            (*held)->text = s != nullptr ? s : "";
            g_free(s);
            g_object_unref(value);
          }
          (*held)->done = true;
          (*held)->cv.notify_all();
          delete held;
        },
        hold);
    return true;
  });
  if (!asked) return "";
  std::unique_lock lock(wait->m);
  wait->cv.wait_for(lock, 5s, [&] { return wait->done; });
  return wait->text;
}

// The text of an element of the card's page, or empty.
std::string card_text(const char* id) {
  return card_eval(std::string("document.getElementById('") + id + "')?.textContent ?? ''");
}

// The shown card's window is as tall as its page's content and lies inside the work area.
bool card_fits(std::string& seen, int* height = nullptr) {
  const std::string content = card_eval("String(Math.round(document.getElementById('glance').getBoundingClientRect().height))");
  GdkRectangle frame{}, work{};
  const bool shown = on_main([&] {
    GtkWidget* w = card_window();
    GdkWindow* gw = w != nullptr ? gtk_widget_get_window(w) : nullptr;
    if (gw == nullptr || !gtk_widget_get_visible(w)) return false;
    gdk_window_get_frame_extents(gw, &frame);
    gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gdk_display_get_default(), gw), &work);
    return true;
  });
  seen = "window " + std::to_string(frame.width) + "x" + std::to_string(frame.height) + " at " + std::to_string(frame.x) +
         "," + std::to_string(frame.y) + ", content " + content + ", work area " + std::to_string(work.y) + ".." +
         std::to_string(work.y + work.height);
  if (height != nullptr) *height = frame.height;
  return shown && !content.empty() && std::abs(frame.height - std::stoi(content)) <= 1 && frame.y >= work.y &&
         frame.y + frame.height <= work.y + work.height;
}

template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return pred();
}

void pick_glance() {
  on_main([] {
    g_tray.on_menu("glance");
    return true;
  });
}

void drive(OffsetClock& clock, const std::string& want_download) {
  shell::Shell& s = *g_shell;
  if (!eventually([] { return collector::collector_state().running.load() && glance::glance_state().collecting.load(); }, 60s))
    return fail("the collector never read the dish");

  pick_glance();
  if (!eventually([&] { return s.window_visible("glance"); }, 60s)) return fail("the card was not shown");
  GtkWidget* first = on_main([] { return card_window(); });
  if (!eventually([&] { return card_text("dl") == want_download; }, 60s))
    return fail("the card shows download " + card_text("dl") + ", not " + want_download);
  std::cout << "card shows " << card_text("dl") << " Mbps, " << card_text("state-pill") << std::endl;
  std::string placed;
  int fitted = 0, now_high = 0;
  if (!eventually([&] { return card_fits(placed, &fitted); }, 60s))
    fail("the card does not fit its content and the work area: " + placed);
  std::cout << "card " << placed << std::endl;

  // The content grows and shrinks again while the card is shown: the window follows both ways.
  const auto session_row = [](bool shown) {
    card_eval(std::string("(document.getElementById('v-session').textContent = 'Roof', ") +
              "document.getElementById('row-session').hidden = " + (shown ? "false" : "true") + ", '')");
  };
  session_row(true);
  if (!eventually([&] { return card_fits(placed, &now_high) && now_high > fitted; }, 60s))
    fail("the shown card does not grow with its content: " + placed);
  std::cout << "card grown: " << placed << std::endl;
  const int grown = now_high;
  session_row(false);
  if (!eventually([&] { return card_fits(placed, &now_high) && now_high < grown; }, 60s))
    fail("the shown card does not shrink with its content: " + placed);
  std::cout << "card shrunk: " << placed << std::endl;

  clock.offset = clock.offset.load() + glance::kFocusGrace;
  on_main([] {
    GtkWidget* w = card_window();
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.in = FALSE;
    event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w)));
    gtk_widget_send_focus_change(w, event);
    gdk_event_free(event);
    return true;
  });
  if (!eventually([&] { return !s.window_visible("glance"); }, 60s)) return fail("a focus loss did not hide the card");

  // The content grows while the card is hidden: shown again, it is as tall as the content.
  session_row(true);
  std::this_thread::sleep_for(500ms);
  clock.offset = clock.offset.load() + glance::kTrayClickGuard;
  pick_glance();
  if (!eventually([&] { return s.window_visible("glance"); }, 60s)) return fail("the second toggle did not show the card");
  if (!eventually([&] { return card_fits(placed); }, 60s))
    fail("shown again, the card does not fit its grown content and the work area: " + placed);
  std::cout << "card " << placed << std::endl;
  if (on_main([] { return card_window(); }) != first) fail("the second toggle built another window");

  pick_glance();  // hidden again, now idle
  if (!eventually([&] { return !s.window_visible("glance"); }, 60s)) return fail("the toggle did not hide the card");
  clock.offset = clock.offset.load() + glance::kIdleTearDown + 1s;
  if (!eventually([&] { return !s.window_exists("glance"); }, 60s))
    return fail("the card was not torn down after 600 s hidden");
  std::cout << "card torn down" << std::endl;

  pick_glance();
  if (!eventually([&] { return s.window_visible("glance"); }, 60s)) return fail("a later toggle did not build a new card");
  pick_glance();
  if (!eventually([&] { return !s.window_visible("glance"); }, 60s)) return fail("the new card did not hide");

  // Closing the main window (minimise-to-tray off) with the card built: the program ends.
  on_main([&] {
    if (GtkWidget* main = gtk_check::window_titled(gtk_check::kMainTitle)) gtk_widget_destroy(main);
    return true;
  });
}

}  // namespace glance_check

int glance_check::run(int argc, char** argv) {
  char home_template[] = "/tmp/palox-glance-gtk-XXXXXX";
  const std::string home = mkdtemp(home_template);
  for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DOWNLOAD_DIR"})
    setenv(var, home.c_str(), 1);
  setenv("PALOX_PUBLIC_IP_BASE_URL", "http://127.0.0.1:9", 1);  // nothing beyond loopback
  std::thread([] {
    std::this_thread::sleep_for(540s);
    std::cout << "FAIL: the check did not end in time" << std::endl;
    std::_Exit(2);
  }).detach();

  auto dish = start_fake(fake_terminal::Schema::Dish, "dish.json");
  auto router = start_fake(fake_terminal::Schema::Router, "router.json");
  starlink::set_dish_address_override("http://" + dish->address());
  starlink::set_router_address_override("http://" + router->address());
  starlink::set_connect_timeout_secs(1);
  starlink::set_request_timeout_secs(1);

  commands::AsyncRuntime runtime;
  commands::Services services = app::make_services(runtime);
  auto clock = std::make_shared<OffsetClock>();
  services.steady_now = [clock] { return clock->now(); };
  commands::CommandRegistry registry;
  app::register_all_commands(registry, services);
  commands::Dispatcher dispatcher(registry, runtime);

  auto context = config::build_app_context(config::default_build_settings(), assets::embedded_asset_table());
  if (!context) return 1;
  shell::GtkShellOptions options;
  options.start_page = "blank.html";  // the main window's page plays no part here
  options.make_tray = [](shell::TraySpec spec) -> std::expected<std::unique_ptr<shell::TrayIcon>, std::string> {
    g_tray = std::move(spec);
    return std::make_unique<StandInTray>();
  };
  shell::GtkShellBuilder builder(options);
  auto ctx = std::make_shared<const config::AppContext>(std::move(*context));
  const app::SetupHooks hooks = app::make_setup_hooks(services);
  builder.set_invoke_handler(app::invoke_handler(dispatcher));
  builder.set_setup([&](shell::Shell& s) -> shell::Status {
    PALOX_TRY(app::setup_app(s, *ctx, {"--hidden"}, hooks, shell_commands::app_state()));
    collector::CollectorState& state = collector::collector_state();
    state.app_handle.set(services.shell);
    state.poll_interval_ms = 1000;
    state.running = true;
    collector::RunnerConfig config;
    config.clock = clock;
    PALOX_TRY(collector::launch_collector_thread(std::move(config)));
    return {};
  });
  auto built = builder.build(ctx);
  if (!built) {
    std::cerr << "shell: " << built.error() << std::endl;
    return 1;
  }
  g_shell = built->get();
  services.shell->set(g_shell);
  const std::string want = "187.7";  // the fixture's 187654320.5 bit/s
  std::thread driver([&] {
    drive(*clock, want);
    if (gtk_check::failures == 0 && !eventually([] { return g_loop_ended.load(); }, 60s))
      fail("closing the main window with the card built left the program running");
    if (gtk_check::failures > 0 && !g_loop_ended) g_shell->request_exit(1);
  });
  const int code = (*built)->run();
  g_loop_ended = true;
  driver.join();
  collector::flush_and_stop();
  services.shell->set(nullptr);
  built->reset();
  palox::testing::remove_home(home);
  const bool ok = code == 0 && gtk_check::failures == 0;
  std::cout << (ok ? "glance gtk check: ok" : "glance gtk check: failed") << std::endl;
  std::fflush(nullptr);
  std::_Exit(ok ? 0 : 1);
}
