#include "shell/gtk/gtk_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "config/app_context.h"
#include "platform/paths.h"
#include "shell/bridge/bridge_core.h"
#include "shell/core/page_protocol.h"
#include "shell/gtk/first_theme.h"
#include "shell/gtk/gtk_downloads.h"
#include "shell/gtk/gl_driver.h"
#include "shell/gtk/gtk_guard.h"
#include "shell/gtk/gtk_tray.h"
#include "shell/gtk/log_depth.h"
#include "utils/json_depth.h"
#include "utils/log.h"

namespace palox::shell {

namespace {

class GtkShell;

// What closures that may outlive the shell hold (IPC replies, idle tasks, the signal
// watcher): a weak handle to this link, which the shell owns. It is locked only on the main
// thread, where the shell is also destroyed, so a task either finds the shell whole or
// finds nothing.
struct ShellLink {
  GtkShell* shell = nullptr;
};
using WeakLink = std::weak_ptr<ShellLink>;

struct MainTask {
  WeakLink link;
  std::function<void(GtkShell&)> fn;
};

gboolean run_task(gpointer data) {
  auto* task = static_cast<MainTask*>(data);
  const std::shared_ptr<ShellLink> link = task->link.lock();
  if (link && link->shell != nullptr) run_guarded("a main-thread task", [&] { task->fn(*link->shell); });
  return G_SOURCE_REMOVE;
}

// Any thread; never waits. fn runs on the main thread while the shell lives, else never.
void post_to_main(WeakLink link, std::function<void(GtkShell&)> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new MainTask{std::move(link), std::move(fn)},
                  [](gpointer data) { delete static_cast<MainTask*>(data); });
}

std::string js_string(const std::string& s) { return to_json_text(Json(s)); }

// Every message to the page goes through one of two fixed functions with its values as
// arguments (JSON text, valid UTF-8; the call takes no booleans): the page compiles each once, where a new script per
// answer and event left one more compiled script behind every time.
constexpr std::string_view kDeliverBody =
    "const bridge = window.__PALOX_INTERNAL__; if (bridge) bridge.deliver(event, JSON.parse(payload));";
constexpr std::string_view kSettleBody =
    "const bridge = window.__PALOX_INTERNAL__; if (bridge) bridge.settle(id, ok === 1, JSON.parse(value));";

// The members of a page message above its arguments; nested values are scanned, not kept.
Json parse_envelope_only(const std::string& text) {
  using Event = Json::parse_event_t;
  const auto top_level_only = [](int depth, Event event, Json&) {
    return !((event == Event::object_start || event == Event::array_start) && depth >= 1);
  };
  return Json::parse(text, top_level_only, false);
}

struct PageWindow {
  GtkShell* shell = nullptr;
  std::string label;
  std::string page;  // the asset the window opens ("index.html")
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::function<void(const WindowEvent&)> handler;
  std::optional<std::string> theme;
  bool theme_chosen = false;  // its page has set the theme above (none: the system's)
  // The web process ended and the page is being loaded again: nothing is sent to it meanwhile.
  bool page_gone = false;
  // When its web process ended lately (within kEndingSpan), oldest first.
  std::deque<std::chrono::steady_clock::time_point> endings;
  // A load the shell started after an ending has not finished yet; the endings in a row that
  // came before such a load finished (a page that cannot load at all is not loaded for ever).
  bool reloading = false;
  int unfinished_reloads = 0;
  // The view committed a load since the shell last started one.
  bool committed = false;
  // The last failure of a message to the page, said once until a message gets through again.
  std::string call_failure;
  // Not resizable by the user: held to the size the program last gave it (hold_size).
  bool fixed_size = false;
};

// Who a message to the page was for, to be found again when its outcome comes (or not at all).
struct PageCall {
  WeakLink link;
  std::string label;
};

struct PageCallFailure {
  WeakLink link;
  std::string label;
  std::string text;
};

// The main window's page, which can say itself that it stopped ("?stopped").
constexpr std::string_view kMainPage = "index.html";
// This many endings of a page's process within the span and the page is not loaded again by
// itself: the main window says so instead, with a button to load it.
constexpr std::size_t kEndingsBeforeStop = 3;
constexpr std::chrono::seconds kEndingSpan{60};
// This many endings in a row before a load of the page finished, and nothing is loaded any more.
constexpr int kUnfinishedReloadsLimit = 3;

const char* ending_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it ran out of memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "it was ended";
  }
  return "unknown reason";
}

// The first size of a window: the configured one where it fits the monitor's work area,
// else cut to it, never below the configured minimum.
std::pair<int, int> first_window_size(const config::WindowConfig& cfg) {
  int width = static_cast<int>(cfg.width), height = static_cast<int>(cfg.height);
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
  if (monitor == nullptr && display != nullptr && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (monitor != nullptr) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width > 0) width = std::min(width, area.width);
    if (area.height > 0) height = std::min(height, area.height);
  }
  width = std::max(width, static_cast<int>(cfg.min_width.value_or(0)));
  height = std::max(height, static_cast<int>(cfg.min_height.value_or(0)));
  return {width, height};
}

// Holds a window to one size by equal minimum and maximum hints, which window managers take for
// "not resizable". GTK's own non-resizable mode would size the window by its web view's natural
// height, and WebKit reports that as at least the current view: such a window never shrinks.
void hold_size(GtkWidget* win, int width, int height) {
  GdkGeometry g{};
  g.min_width = g.max_width = width;
  g.min_height = g.max_height = height;
  gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &g,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

class GtkShell : public RunnableShell, public WindowPlatform {
 public:
  GtkShell(std::shared_ptr<const config::AppContext> context, std::vector<PluginSpec> plugins, SetupStep setup,
           InvokeHandler invoke, GtkShellOptions options)
      : context_(std::move(context)), setup_(std::move(setup)), options_(std::move(options)) {
    link_->shell = this;
    bridge_ = std::make_unique<BridgeCore>(
        context_, plugins, std::move(invoke), *this,
        [this](const std::string& w, const std::string& e, const Json& p) { emit_to(w, e, p); },
        linux_facilities(context_->config.product_name));
    const platform::Paths paths = platform::resolve_paths(context_->config.identifier);
    cache_dir_ = paths.cache;
    settings_file_ = paths.app_data / "config.json";
    if (const auto driver = display_gl_driver(); driver && is_software_gl_driver(*driver)) {
      software_gl_ = true;
      utils::log_line("[Shell] GL driver " + *driver +
                      " rasterises in software: pages are drawn without GL compositing");
    }
    auto* data = webkit_website_data_manager_new("base-data-directory", (paths.app_data / "webview").c_str(),
                                                 "base-cache-directory", (paths.cache / "webview").c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    watch_downloads(web_context_, paths.downloads, [link = WeakLink(link_)](WebKitWebView* view, const Json& payload) {
      const std::shared_ptr<ShellLink> held = link.lock();
      if (!held || held->shell == nullptr) return;
      for (const auto& [label, w] : held->shell->windows_)
        if (w->view == view) held->shell->emit_to(label, kDownloadFinishedEvent, payload);
    });
    webkit_web_context_register_uri_scheme(web_context_, "palox", &GtkShell::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, "palox");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "palox");
    for (const auto& w : context_->config.windows) {
      if (!w.create) continue;
      std::string page = w.label == "main" && !options_.start_page.empty() ? options_.start_page : w.url;
      create_window(w, page);
    }
  }

  ~GtkShell() override {
    // Tasks still queued, replies still coming and the signal watcher find no shell now.
    link_->shell = nullptr;
    link_.reset();
    for (guint source : signal_sources_) g_source_remove(source);
    if (engine_error_handler_ != 0) g_log_remove_handler(nullptr, engine_error_handler_);
    delete engine_error_link_;
    for (auto& [label, w] : windows_) {
      disconnect(*w);
      if (w->window != nullptr) gtk_widget_destroy(w->window);
    }
    windows_.clear();
    if (web_context_ != nullptr) g_object_unref(web_context_);
  }

  // Shell. Any thread: window_exists, window_visible, emit_to, run_on_main, request_exit.
  bool window_exists(std::string_view label) const override {
    std::lock_guard lock(mirror_mutex_);
    return mirror_.contains(label);
  }
  bool window_visible(std::string_view label) const override {
    std::lock_guard lock(mirror_mutex_);
    auto it = mirror_.find(label);
    return it != mirror_.end() && it->second;
  }
  void emit_to(std::string_view window, std::string_view event, const Json& payload) override {
    if (!window_exists(window) || !bridge_->events().wants(window, event)) return;
    post_to_main(link_, [label = std::string(window), event = std::string(event),
                         payload = to_json_text(payload)](GtkShell& s) {
      s.call_page(label, kDeliverBody, {{"event", g_variant_new_string(event.c_str())},
                                        {"payload", g_variant_new_string(payload.c_str())}});
    });
  }
  void run_on_main(std::function<void()> fn) override {
    post_to_main(link_, [fn = std::move(fn)](GtkShell&) { fn(); });
  }
  bool request_exit(int code) override {
    post_exit(link_, code);
    return true;
  }

  // Main thread only.
  Status show_window(std::string_view label) override {
    PALOX_TRY_ASSIGN(PageWindow * w, main_window("show_window", label));
    gtk_widget_show_all(w->window);
    gtk_window_present(GTK_WINDOW(w->window));
    return {};
  }
  Status hide_window(std::string_view label) override {
    PALOX_TRY_ASSIGN(PageWindow * w, main_window("hide_window", label));
    gtk_widget_hide(w->window);
    return {};
  }
  Status focus_window(std::string_view label) override {
    PALOX_TRY_ASSIGN(PageWindow * w, main_window("focus_window", label));
    gtk_window_present(GTK_WINDOW(w->window));
    gtk_widget_grab_focus(GTK_WIDGET(w->view));
    return {};
  }
  Status unminimize_window(std::string_view label) override {
    PALOX_TRY_ASSIGN(PageWindow * w, main_window("unminimize_window", label));
    gtk_window_deiconify(GTK_WINDOW(w->window));
    return {};
  }
  void on_window_event(std::string_view label, std::function<void(const WindowEvent&)> handler) override {
    if (!on_main_thread("on_window_event")) return;
    if (PageWindow* w = find(label)) w->handler = std::move(handler);
  }
  Status create_window(const WindowSpec& spec) override {
    PALOX_TRY(require_main("create_window"));
    if (PageWindow* w = find(spec.label); w != nullptr && w->window != nullptr)
      return std::unexpected("a window labelled " + spec.label + " exists");
    config::WindowConfig cfg;
    cfg.label = spec.label;
    cfg.url = spec.page;
    cfg.title = spec.title;
    cfg.width = spec.width;
    cfg.height = spec.height;
    cfg.resizable = spec.resizable;
    cfg.visible = spec.visible;
    cfg.decorations = spec.decorations;
    cfg.always_on_top = spec.always_on_top;
    cfg.skip_taskbar = spec.skip_taskbar;
    cfg.shadow = spec.shadow;
    create_window(cfg, spec.page, spec.init_script);
    return {};
  }
  Status destroy_window(std::string_view label) override {
    PALOX_TRY_ASSIGN(PageWindow * w, main_window("destroy_window", label));
    gtk_widget_destroy(w->window);  // on_destroy does the rest
    return {};
  }
  utils::Result<PixelSize> inner_size(std::string_view label) const override {
    PALOX_TRY_ASSIGN(PageWindow * w, main_window("inner_size", label));
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
    const double s = gtk_widget_get_scale_factor(w->window);
    return PixelSize{width * s, height * s};
  }
  // The client area widened by the invisible frame, whatever frame a window manager draws
  // around it (title bar and borders are not the window's content).
  utils::Result<PixelSize> outer_size(std::string_view label) const override {
    PALOX_TRY_ASSIGN(const PixelSize inner, inner_size(label));
    return PixelSize{inner.width + kInvisibleFrame.left + kInvisibleFrame.right,
                     inner.height + kInvisibleFrame.top + kInvisibleFrame.bottom};
  }
  utils::Result<PixelPoint> outer_position(std::string_view label) const override {
    PALOX_TRY_ASSIGN(PageWindow * w, main_window("outer_position", label));
    GdkWindow* gw = gtk_widget_get_window(w->window);
    if (gw == nullptr) return std::unexpected(std::string("window not realised yet"));
    int x = 0, y = 0;
    gdk_window_get_origin(gw, &x, &y);
    const double s = gtk_widget_get_scale_factor(w->window);
    return PixelPoint{x * s - kInvisibleFrame.left, y * s - kInvisibleFrame.top};
  }
  utils::Result<double> scale_factor(std::string_view label) const override {
    PALOX_TRY_ASSIGN(PageWindow * w, main_window("scale_factor", label));
    return static_cast<double>(gtk_widget_get_scale_factor(w->window));
  }
  utils::Result<Monitor> window_monitor(std::string_view label) const override {
    PALOX_TRY_ASSIGN(PageWindow * w, main_window("window_monitor", label));
    GdkDisplay* display = gtk_widget_get_display(w->window);
    GdkWindow* gw = gtk_widget_get_window(w->window);
    GdkMonitor* monitor = display != nullptr && gw != nullptr ? gdk_display_get_monitor_at_window(display, gw) : nullptr;
    if (monitor == nullptr && display != nullptr) monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && display != nullptr && gdk_display_get_n_monitors(display) > 0)
      monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return std::unexpected(std::string("no monitor"));
    GdkRectangle area{}, work{};
    gdk_monitor_get_geometry(monitor, &area);
    gdk_monitor_get_workarea(monitor, &work);
    const double s = gdk_monitor_get_scale_factor(monitor);
    const auto physical = [s](const GdkRectangle& r) { return TrayRect{r.x * s, r.y * s, r.width * s, r.height * s}; };
    return Monitor{physical(area), physical(work), s};
  }
  Status set_inner_size(std::string_view label, double width, double height) override {
    PALOX_TRY_ASSIGN(PageWindow * w, main_window("set_inner_size", label));
    const int wide = static_cast<int>(std::lround(width)), high = static_cast<int>(std::lround(height));
    if (w->fixed_size) hold_size(w->window, wide, high);
    gtk_window_resize(GTK_WINDOW(w->window), wide, high);
    return {};
  }
  Status set_position(std::string_view label, int x, int y) override {
    PALOX_TRY_ASSIGN(PageWindow * w, main_window("set_position", label));
    const int s = std::max(1, gtk_widget_get_scale_factor(w->window));
    gtk_window_move(GTK_WINDOW(w->window), x / s, y / s);
    return {};
  }
  std::optional<bool> window_dark(std::string_view label) const override {
    if (!on_main_thread("window_dark")) return std::nullopt;
    PageWindow* w = find(label);
    if (w == nullptr || w->window == nullptr) return std::nullopt;
    if (w->theme) return *w->theme == "dark";
    return system_dark();
  }

  // Following the system: the application's preference, else the theme's own name.
  static bool system_dark() {
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &name, nullptr);
    const std::string theme = name != nullptr ? name : "";
    g_free(name);
    return prefer_dark != FALSE || theme.ends_with("-dark") || theme.ends_with(":dark");
  }

  // The main window and its view start in the configured theme's background, so nothing of
  // another colour shows before the page's first paint.
  static void paint_first_background(GtkWidget* win, WebKitWebView* view, const std::string& resolved) {
    const std::string colour = theme_background(resolved);
    GdkRGBA rgba{};
    if (gdk_rgba_parse(&rgba, colour.c_str())) webkit_web_view_set_background_color(view, &rgba);
    GtkCssProvider* provider = gtk_css_provider_new();
    const std::string css = "window { background-color: " + colour + "; }";
    if (gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr))
      gtk_style_context_add_provider(gtk_widget_get_style_context(win), GTK_STYLE_PROVIDER(provider),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
  }
  // The main page's choice; before that page has said one, the settings file's.
  Status follow_main_theme(std::string_view label) override {
    PageWindow* main = find("main");
    std::optional<std::string> theme = main != nullptr ? main->theme : std::nullopt;
    if (!theme && (main == nullptr || !main->theme_chosen)) {
      const std::string stored = configured_theme(settings_file_);
      if (stored != "system") theme = stored;
    }
    return set_window_theme(label, theme);
  }
  // The indicator reports no icon position, so there is nothing to centre below.
  Status move_below_tray(std::string_view) override {
    return std::unexpected(std::string("the tray icon's position is unknown"));
  }

  Status create_tray(TraySpec spec) override {
    PALOX_TRY(require_main("create_tray"));
    const std::string id = spec.id;
    if (options_.make_tray) {
      PALOX_TRY_ASSIGN(auto tray, options_.make_tray(std::move(spec)));
      trays_[id] = std::move(tray);
      return {};
    }
    auto tray = GtkTray::create(spec, cache_dir_ / "tray");
    if (!tray) {
      // The indicator reads its picture from a file; without a cache folder it goes in a private one.
      utils::log_line("[Shell] " + tray.error() + "; the tray icon goes in a temporary folder");
      PALOX_TRY_ASSIGN(const std::filesystem::path folder, private_temp_folder("palox-tray"));
      tray = GtkTray::create(std::move(spec), folder);
    }
    if (!tray) return std::unexpected(tray.error());
    trays_[id] = std::move(*tray);
    return {};
  }
  Status set_tray_title(std::string_view id, std::string_view title) override {
    PALOX_TRY(require_main("set_tray_title"));
    auto it = trays_.find(std::string(id));
    if (it == trays_.end()) return std::unexpected(std::string("tray not found"));
    it->second->set_title(title);
    return {};
  }
  Status set_tray_tooltip(std::string_view id, std::string_view tooltip) override {
    PALOX_TRY(require_main("set_tray_tooltip"));
    auto it = trays_.find(std::string(id));
    if (it == trays_.end()) return std::unexpected(std::string("tray not found"));
    it->second->set_tooltip(tooltip);
    return {};
  }

  int run() override {
    if (!on_main_thread("run")) return 1;
    if (setup_) {
      Status ok;
      const std::string failure = run_guarded("the setup step", [&] { ok = setup_(*this); });
      if (!failure.empty()) ok = std::unexpected(failure);
      if (!ok) {
        utils::log_line("[Shell] Setup failed: " + ok.error());
        if (options_.explain_setup_failure)
          (void)run_guarded("the setup failure's dialog",
                            [&] { show_setup_failure(options_.explain_setup_failure(ok.error())); });
        return 1;
      }
    }
    watch_stop_signals([link = WeakLink(link_)] { post_exit(link, 0); });
    if (auto depth = LogDepth::find()) log_depth_ = *depth;
    else
      utils::log_line("[Shell] GLib's count of log messages being handled was not found (" + depth.error() +
                      "); a second web process that ends before it has started ends the program");
    engine_error_handler_ = g_log_set_handler(
        nullptr, static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
        &GtkShell::on_engine_error, engine_error_link_);
    // Threads of the web engine may not keep the signals blocked; catch them there too.
    for (int sig : {SIGINT, SIGTERM}) {
      signal_sources_.push_back(g_unix_signal_add_full(
          G_PRIORITY_DEFAULT, sig,
          [](gpointer data) -> gboolean {
            post_exit(*static_cast<WeakLink*>(data), 0);
            return G_SOURCE_CONTINUE;
          },
          new WeakLink(link_), [](gpointer data) { delete static_cast<WeakLink*>(data); }));
    }
    if (!exit_code_) {
      loop_running_ = true;
      gtk_main();
      loop_running_ = false;
    }
    return exit_code_.value_or(0);
  }

  // WindowPlatform (the plugins, called from the page's IPC on the main thread).
  Status set_window_theme(std::string_view label, const std::optional<std::string>& theme) override {
    PALOX_TRY_ASSIGN(PageWindow * w, main_window("set_window_theme", label));
    w->theme = theme;
    w->theme_chosen = true;
    // GTK 3 keeps one preference for the application; the last window to ask sets it.
    GtkSettings* settings = gtk_settings_get_default();
    if (theme) g_object_set(settings, "gtk-application-prefer-dark-theme", *theme == "dark", nullptr);
    else gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
    return {};
  }
  std::optional<std::string> window_theme(std::string_view label) const override {
    if (!on_main_thread("window_theme")) return std::nullopt;
    PageWindow* w = find(label);
    return w == nullptr ? std::nullopt : w->theme;
  }
  Status start_dragging(std::string_view label) override {
    PALOX_TRY_ASSIGN(PageWindow * w, main_window("start_dragging", label));
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return std::unexpected(std::string("no pointer"));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, x, y, GDK_CURRENT_TIME);
    return {};
  }
  Status toggle_maximize(std::string_view label) override {
    PALOX_TRY_ASSIGN(PageWindow * w, main_window("toggle_maximize", label));
    if (gtk_window_is_maximized(GTK_WINDOW(w->window))) gtk_window_unmaximize(GTK_WINDOW(w->window));
    else gtk_window_maximize(GTK_WINDOW(w->window));
    return {};
  }
  bool is_fullscreen(std::string_view label) const override {
    if (!on_main_thread("is_fullscreen")) return false;
    PageWindow* w = find(label);
    GdkWindow* gw = w != nullptr && w->window != nullptr ? gtk_widget_get_window(w->window) : nullptr;
    return gw != nullptr && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  }
  std::string window_title(std::string_view label) const override {
    if (!on_main_thread("window_title")) return "";
    PageWindow* w = find(label);
    const char* t = w != nullptr && w->window != nullptr ? gtk_window_get_title(GTK_WINDOW(w->window)) : nullptr;
    return t != nullptr ? t : "";
  }

 private:
  // The program ends after it: the user is told what failed, where, and what to do, and closes it.
  void show_setup_failure(const SetupFailureNotice& notice) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                               notice.headline.c_str());
    std::string body = notice.what;
    if (!notice.where.empty()) body += "\n\n" + notice.where;
    if (!notice.advice.empty()) body += "\n\n" + notice.advice;
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", body.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), context_->config.product_name.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }

  // A new folder only this user can open, under the system's temporary folder.
  static utils::Result<std::filesystem::path> private_temp_folder(const std::string& prefix) {
    std::string name = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr)
      return std::unexpected("Failed to make a temporary folder: " + std::string(std::strerror(errno)));
    return std::filesystem::path(name);
  }

  // Any thread: hands the exit to the main thread; a shell already gone is left alone.
  static void post_exit(const WeakLink& link, int code) {
    post_to_main(link, [code](GtkShell& s) {
      s.exit_code_ = code;
      if (s.loop_running_) gtk_main_quit();
    });
  }

  bool on_main_thread(std::string_view call) const {
    if (std::this_thread::get_id() == main_thread_) return true;
    utils::log_line("[Shell] " + std::string(call) + " called off the main thread; refused");
    return false;
  }
  Status require_main(std::string_view call) const {
    if (on_main_thread(call)) return {};
    return std::unexpected(std::string(call) + " must be called on the main thread");
  }
  // The live window of a main-thread-only call.
  utils::Result<PageWindow*> main_window(std::string_view call, std::string_view label) const {
    PALOX_TRY(require_main(call));
    PageWindow* w = find(label);
    if (w == nullptr || w->window == nullptr) return std::unexpected(std::string("window not found"));
    return w;
  }

  // Main thread only.
  PageWindow* find(std::string_view label) const {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }

  void mirror_visible(const std::string& label, bool visible) {
    std::lock_guard lock(mirror_mutex_);
    mirror_[label] = visible;
  }
  void mirror_gone(const std::string& label) {
    std::lock_guard lock(mirror_mutex_);
    mirror_.erase(label);
  }

  static void disconnect(PageWindow& w) {
    if (w.window != nullptr) g_signal_handlers_disconnect_by_data(w.window, &w);
    if (w.view != nullptr) g_signal_handlers_disconnect_by_data(w.view, &w);
    if (w.content != nullptr) g_signal_handlers_disconnect_by_data(w.content, &w);
  }

  // A web view of this window's page scripts, in the shell's web context.
  WebKitWebView* new_view(PageWindow* pw, WebKitUserContentManager* content) {
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                              "user-content-manager", content, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, false);
    webkit_settings_set_javascript_can_access_clipboard(settings, true);
    // Compositing through a CPU rasteriser's GL costs more than drawing on the CPU outright.
    if (software_gl_)
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), pw);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&GtkShell::on_web_process_ended), pw);
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), pw);
    return view;
  }

  void create_window(const config::WindowConfig& cfg, const std::string& page, const std::string& extra_script = "") {
    auto pw = std::make_unique<PageWindow>();
    pw->shell = this;
    pw->label = cfg.label;
    pw->page = page.substr(0, page.find_first_of("?#"));
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), cfg.title.c_str());
    const auto [width, height] = first_window_size(cfg);
    gtk_window_set_default_size(GTK_WINDOW(win), width, height);
    if (cfg.min_width || cfg.min_height) {
      GdkGeometry g{};
      g.min_width = static_cast<int>(cfg.min_width.value_or(0));
      g.min_height = static_cast<int>(cfg.min_height.value_or(0));
      gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &g, GDK_HINT_MIN_SIZE);
    }
    pw->fixed_size = !cfg.resizable;
    if (pw->fixed_size) hold_size(win, width, height);
    gtk_window_set_decorated(GTK_WINDOW(win), cfg.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(win), cfg.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), cfg.skip_taskbar);
    if (cfg.center) gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string script = compose_init_script(cfg.label, "webkit", "");
    if (!extra_script.empty()) script += "\n" + extra_script + ";\n";
    const bool is_main = cfg.label == "main";
    const std::string preference = is_main ? configured_theme(settings_file_) : std::string();
    if (is_main) script += "\n" + theme_seed_script(preference) + "\n";
    const std::string allow = std::string(kPageOrigin) + "/*";
    const gchar* allow_list[] = {allow.c_str(), nullptr};
    WebKitUserScript* user_script = webkit_user_script_new(
        script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list,
        nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    g_signal_connect(content, "script-message-received::palox", G_CALLBACK(&GtkShell::on_script_message), pw.get());
    webkit_user_content_manager_register_script_message_handler(content, "palox");

    WebKitWebView* view = new_view(pw.get(), content);
    g_object_unref(content);  // the view holds it
    if (is_main) paint_first_background(win, view, resolved_theme(preference, system_dark()));
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));

    g_signal_connect(win, "delete-event", G_CALLBACK(&GtkShell::on_delete), pw.get());
    g_signal_connect(win, "destroy", G_CALLBACK(&GtkShell::on_destroy), pw.get());
    g_signal_connect(win, "focus-in-event", G_CALLBACK(&GtkShell::on_focus_in), pw.get());
    g_signal_connect(win, "focus-out-event", G_CALLBACK(&GtkShell::on_focus_out), pw.get());
    g_signal_connect(win, "notify::visible", G_CALLBACK(&GtkShell::on_visibility), pw.get());

    pw->window = win;
    pw->view = view;
    pw->content = content;
    pw->committed = false;
    const std::string url = std::string(kPageOrigin) + "/" + page;
    webkit_web_view_load_uri(view, url.c_str());
    mirror_visible(cfg.label, false);
    if (cfg.visible) gtk_widget_show_all(win);
    windows_[cfg.label] = std::move(pw);
  }

  // The call's outcome; a function that threw is a fault of the shell's own script. A page whose
  // process ended fails every message: the ending is said instead, and a failure that repeats is
  // said once.
  static void page_call_done(GObject* view, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<PageCall> call(static_cast<PageCall*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value != nullptr) g_object_unref(value);
    const std::shared_ptr<ShellLink> link = call->link.lock();
    PageWindow* w = link && link->shell != nullptr ? link->shell->find(call->label) : nullptr;
    if (error == nullptr) {
      if (w != nullptr) w->call_failure.clear();
      return;
    }
    const std::string text = error->message;
    g_error_free(error);
    if (w != nullptr && (w->page_gone || w->call_failure == text)) return;
    // A call under way when the process dies fails before the view says that it died ("Unsupported
    // result type": no result came back): judged once everything due before it has run.
    g_idle_add_full(G_PRIORITY_LOW, &GtkShell::say_page_call_failure, new PageCallFailure{call->link, call->label, text},
                    [](gpointer p) { delete static_cast<PageCallFailure*>(p); });
  }

  static gboolean say_page_call_failure(gpointer data) {
    const auto* failure = static_cast<PageCallFailure*>(data);
    const std::shared_ptr<ShellLink> link = failure->link.lock();
    PageWindow* w = link && link->shell != nullptr ? link->shell->find(failure->label) : nullptr;
    if (w != nullptr && (w->page_gone || w->call_failure == failure->text)) return G_SOURCE_REMOVE;
    if (w != nullptr) w->call_failure = failure->text;
    utils::log_line("[Shell] A message to the page failed: " + failure->text);
    return G_SOURCE_REMOVE;
  }

  // Calls one of the page's fixed functions with these arguments (floating values, consumed).
  void call_page(const std::string& label, std::string_view body,
                 std::initializer_list<std::pair<const char*, GVariant*>> args) {
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    for (const auto& [name, value] : args) g_variant_dict_insert_value(&dict, name, value);
    GVariant* arguments = g_variant_ref_sink(g_variant_dict_end(&dict));
    PageWindow* w = find(label);
    if (w != nullptr && w->view != nullptr && !w->page_gone)
      webkit_web_view_call_async_javascript_function(w->view, body.data(), static_cast<gssize>(body.size()), arguments,
                                                     nullptr, nullptr, nullptr, &GtkShell::page_call_done,
                                                     new PageCall{link_, label});
    g_variant_unref(arguments);
  }

  static bool own_page(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri != nullptr && std::string_view(uri).starts_with(std::string(kPageOrigin) + "/");
  }

  // The answer to the page's call `id`, delivered on the main thread while the shell and the
  // window live. Callable from any thread, any time; only the first answer counts.
  static IpcReply settle_reply(WeakLink link, std::string label, std::uint64_t id) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    return [link = std::move(link), label = std::move(label), id, answered](IpcResult a) {
      if (answered->exchange(true)) return;
      const bool ok = a.has_value();
      std::string value = ok ? to_json_text(*a) : js_string(a.error());
      post_to_main(link, [label, id, ok, value = std::move(value)](GtkShell& s) {
        s.call_page(label, kSettleBody, {{"id", g_variant_new_double(static_cast<double>(id))},
                                         {"ok", g_variant_new_double(ok ? 1 : 0)},  // numbers, strings and dictionaries only
                                         {"value", g_variant_new_string(value.c_str())}});
      });
    };
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* pw = static_cast<PageWindow*>(data);
    GtkShell* self = pw->shell;
    IpcReply reply;
    const std::string failure = run_guarded("an IPC call", [&] {
      JSCValue* value = webkit_javascript_result_get_js_value(result);
      if (!jsc_value_is_string(value)) return;
      gchar* raw = jsc_value_to_string(value);
      const std::string text = raw != nullptr ? raw : "";
      g_free(raw);
      // The envelope adds one level above the arguments. Deeper text is not parsed whole.
      const bool too_deep = utils::json_text_nested_deeper_than(text, utils::kMaxJsonDepth + 1);
      Json msg = too_deep ? parse_envelope_only(text) : Json::parse(text, nullptr, false);
      if (!msg.is_object() || !msg.contains("id") || !msg["id"].is_number_unsigned() || !msg.contains("cmd") ||
          !msg["cmd"].is_string())
        return;
      reply = settle_reply(self->link_, pw->label, msg["id"].get<std::uint64_t>());
      if (too_deep) {
        reply(std::unexpected(std::string(kArgsTooDeepText)));
        return;
      }
      IpcCall call;
      call.command = msg["cmd"].get<std::string>();
      if (auto args = msg.find("args"); args != msg.end()) call.payload = std::move(*args);
      call.window = pw->label;
      call.origin = own_page(pw->view) ? config::OriginKind::Local : config::OriginKind::Remote;
      self->bridge_->router().handle(std::move(call), reply);
    });
    if (!failure.empty() && reply) reply(std::unexpected("internal error: " + failure));
  }

  // Only the program's own pages load in its windows; other addresses open nowhere. A link to
  // one of the page's own blobs is a file it saves: a download (watch_downloads).
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      WebKitURIRequest* req = webkit_navigation_action_get_request(action);
      const char* uri = webkit_uri_request_get_uri(req);
      const bool own = uri != nullptr && std::string_view(uri).starts_with(std::string(kPageOrigin) + "/");
      if (uri != nullptr && std::string_view(uri).starts_with("blob:" + std::string(kPageOrigin) + "/")) {
        webkit_policy_decision_download(decision);
        return TRUE;
      }
      if (!own || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    bool finished = false;
    const std::string failure = run_guarded("a page request", [&] {
      const char* uri = webkit_uri_scheme_request_get_uri(request);
      PageResponse page = serve_asset_request(self->context_->assets, uri != nullptr ? uri : "", kPageOrigin);
      if (page.status == 200) {
        // A (re)load of the window's own page starts without listeners; the templates it
        // fetches later are HTML too and must leave them alone.
        WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
        for (auto& [label, w] : self->windows_)
          if (w->view == view && page.asset_key == "/" + w->page) self->bridge_->events().forget_window(label);
      }
      const gsize size = page.body.size();
      GBytes* bytes = g_bytes_new(page.body.data(), size);
      GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
      g_bytes_unref(bytes);
      WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
      g_object_unref(stream);
      webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status),
                                            page.status == 200 ? "OK" : "Error");
      webkit_uri_scheme_response_set_content_type(response, page.content_type.c_str());
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      for (const auto& [k, v] : page.headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
      webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
      finished = true;
      webkit_uri_scheme_request_finish_with_response(request, response);
      g_object_unref(response);
    });
    if (!failure.empty() && !finished) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "%s", failure.c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
    }
  }

  // The page's process ended (crash, out of memory): said once, and the page is loaded again,
  // told by "?resume" to go back to the view and recording it kept; the collector runs on. After
  // repeated endings in a short time the main window shows instead that its page stopped
  // ("?stopped"), and another window is left as it is: no loop of crashes.
  static void on_web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* pw = static_cast<PageWindow*>(data);
    GtkShell* self = pw->shell;
    pw->page_gone = true;
    // Its listeners went with it; events wait for the new page's.
    self->bridge_->events().forget_window(pw->label);
    const std::string ended = "[Shell] The web process of window " + pw->label + " ended (" + ending_text(reason) + ")";
    const auto now = std::chrono::steady_clock::now();
    while (!pw->endings.empty() && now - pw->endings.front() > kEndingSpan) pw->endings.pop_front();
    pw->endings.push_back(now);
    if (pw->reloading && ++pw->unfinished_reloads >= kUnfinishedReloadsLimit) {
      utils::log_line(ended + " before its page loaded, " + std::to_string(pw->unfinished_reloads) +
                      " times in a row; the page is not loaded again");
      return;
    }
    const bool too_often = pw->endings.size() >= kEndingsBeforeStop;
    const std::string often = " " + std::to_string(pw->endings.size()) + " times within " +
                              std::to_string(kEndingSpan.count()) + " s, too often in a short time; ";
    if (too_often && pw->page != kMainPage) {
      utils::log_line(ended + often + "the page is not loaded again");
      return;
    }
    utils::log_line(ended + (too_often ? often + "showing that the page stopped" : "; loading its page again"));
    pw->reloading = true;
    self->load_after_ending(pw->label, too_often ? "?stopped" : "?resume");
  }

  void load_after_ending(const std::string& label, const std::string& query) {
    PageWindow* w = find(label);
    if (w == nullptr || w->view == nullptr) return;
    const std::string url = std::string(kPageOrigin) + "/" + w->page + query;
    w->committed = false;
    webkit_web_view_load_uri(w->view, url.c_str());
  }

  // WebKitGTK ends the program (g_error) when one of its processes dies before it has told the
  // program its id: SIGKILL in a web process's first instants, which a load under a busy machine
  // can stretch to seconds. The error is caught here on the main thread and never returns: the
  // engine's call it came from is left waiting, blocked for good, while the program goes on in an
  // event loop run from here, and the views whose page had not started get new ones. The program
  // then ends from this loop. Anything else goes to GLib's own handler, which ends the program.
  // GLib would count every later message of the main thread as one logged inside this handler and
  // end the program at the next one (a second such death, or any warning): its count is set back
  // first, so that each such death is caught like the first, one frame deeper.
  static void on_engine_error(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
    const std::shared_ptr<ShellLink> link = static_cast<WeakLink*>(data)->lock();
    GtkShell* self = link ? link->shell : nullptr;
    const std::string_view text = message != nullptr ? message : "";
    const bool unstarted = text.starts_with("readPIDFromPeer:") || text.starts_with("Failed to read pid from child process");
    if (self == nullptr || !unstarted || std::this_thread::get_id() != self->main_thread_) {
      g_log_default_handler(domain, level, message, nullptr);
      return;
    }
    utils::log_line("[Shell] A web process ended before it had started; its page is loaded again in a new view");
    if (self->log_depth_) self->log_depth_->reset();
    for (auto& [label, w] : self->windows_)
      if (w->view != nullptr && !w->committed) self->renew_view(*w);
    while (!self->exit_code_) g_main_context_iteration(nullptr, TRUE);
    const int code = *self->exit_code_;
    utils::log_line("[Shell] Ending from the loop that replaced the web engine's own");
    if (self->options_.loop_end) run_guarded("the end of the event loop", self->options_.loop_end);
    std::fflush(nullptr);
    std::_Exit(code);
  }

  // The window's view is swapped for a new one that loads the page again ("?resume"; the page's
  // session storage went with the old view, so it starts afresh).
  void renew_view(PageWindow& w) {
    WebKitWebView* old = w.view;
    g_signal_handlers_disconnect_by_data(old, &w);
    WebKitWebView* view = new_view(&w, w.content);
    if (w.label == "main") {
      const std::string preference = configured_theme(settings_file_);
      paint_first_background(w.window, view, resolved_theme(preference, system_dark()));
    }
    gtk_container_remove(GTK_CONTAINER(w.window), GTK_WIDGET(old));  // the window held the only reference
    gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    w.view = view;
    w.page_gone = true;
    bridge_->events().forget_window(w.label);
    load_after_ending(w.label, "?resume");
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* pw = static_cast<PageWindow*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
      pw->page_gone = false;
      pw->committed = true;
    }
    if (event == WEBKIT_LOAD_FINISHED) {
      pw->reloading = false;
      pw->unfinished_reloads = 0;
    }
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* pw = static_cast<PageWindow*>(data);
    if (!pw->handler) return FALSE;
    bool keep = false;
    run_guarded("the close handler",
                [&] { pw->handler(WindowEvent{WindowEventKind::CloseRequested, [&keep] { keep = true; }}); });
    return keep ? TRUE : FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* pw = static_cast<PageWindow*>(data);
    GtkShell* self = pw->shell;
    const std::string label = pw->label;
    self->mirror_gone(label);
    if (pw->handler) run_guarded("the window handler", [&] { pw->handler(WindowEvent{WindowEventKind::Destroyed, {}}); });
    self->bridge_->events().forget_window(label);
    disconnect(*pw);
    pw->window = nullptr;
    pw->view = nullptr;
    pw->content = nullptr;
    // Freed later: the signal is still being delivered to this record. A window made again
    // under the same label by then is a new record and stays.
    post_to_main(self->link_, [label, pw](GtkShell& s) {
      if (auto it = s.windows_.find(label); it != s.windows_.end() && it->second.get() == pw) s.windows_.erase(it);
      if (s.windows_.empty()) s.request_exit(0);
    });
  }

  static void on_visibility(GObject* object, GParamSpec*, gpointer data) {
    auto* pw = static_cast<PageWindow*>(data);
    pw->shell->mirror_visible(pw->label, gtk_widget_get_visible(GTK_WIDGET(object)) != FALSE);
  }

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* pw = static_cast<PageWindow*>(data);
    if (pw->handler) run_guarded("the window handler", [&] { pw->handler(WindowEvent{WindowEventKind::Focused, {}}); });
    return FALSE;
  }
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* pw = static_cast<PageWindow*>(data);
    if (pw->handler) run_guarded("the window handler", [&] { pw->handler(WindowEvent{WindowEventKind::Blurred, {}}); });
    return FALSE;
  }

  const std::thread::id main_thread_ = std::this_thread::get_id();
  std::shared_ptr<ShellLink> link_ = std::make_shared<ShellLink>();
  std::shared_ptr<const config::AppContext> context_;
  SetupStep setup_;
  GtkShellOptions options_;
  std::unique_ptr<BridgeCore> bridge_;
  std::filesystem::path cache_dir_;
  std::filesystem::path settings_file_;
  WebKitWebContext* web_context_ = nullptr;
  bool software_gl_ = false;  // the display's GL driver is a CPU rasteriser
  std::map<std::string, std::unique_ptr<PageWindow>> windows_;  // main thread only
  std::map<std::string, std::unique_ptr<TrayIcon>> trays_;      // main thread only
  // The windows as other threads see them: label → visible. Written on the main thread.
  mutable std::mutex mirror_mutex_;
  std::map<std::string, bool, std::less<>> mirror_;
  std::vector<guint> signal_sources_;
  guint engine_error_handler_ = 0;
  std::optional<LogDepth> log_depth_;  // GLib's, on the main thread; none when not found
  WeakLink* engine_error_link_ = new WeakLink(link_);
  std::optional<int> exit_code_;
  bool loop_running_ = false;
};

}  // namespace

utils::Result<std::unique_ptr<RunnableShell>> GtkShellBuilder::build(
    std::shared_ptr<const config::AppContext> context) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display (is DISPLAY set? --headless runs without a window)"));
  return std::make_unique<GtkShell>(std::move(context), plugins_, setup_, invoke_, options_);
}

// The live view's streaming charts leave garbage that outlives the young collections: old
// enough to be promoted, dead soon after. JavaScriptCore frees it only in a full collection,
// which it starts once the heap has grown a few times over, so between two of them the web
// process put on hundreds of MiB, and on a long watch one ran past 3 GiB. With every collection
// full the heap stays near what is alive (tens of MiB, so a collection stays short).
void prepare_web_process_environment() { ::setenv("JSC_useGenerationalGC", "false", 0); }

}  // namespace palox::shell
