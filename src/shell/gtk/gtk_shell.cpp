#include "shell/gtk/gtk_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <iostream>
#include <map>
#include <mutex>

#include "config/app_context.h"
#include "platform/paths.h"
#include "shell/bridge/bridge_core.h"
#include "shell/core/page_protocol.h"
#include "shell/gtk/gtk_tray.h"

namespace palox::shell {

namespace {

struct MainTask {
  std::function<void()> fn;
};

gboolean run_task(gpointer data) {
  std::unique_ptr<MainTask> task(static_cast<MainTask*>(data));
  task->fn();
  return G_SOURCE_REMOVE;
}

std::string js_string(const std::string& s) { return to_json_text(Json(s)); }

class GtkShell;

struct PageWindow {
  GtkShell* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::function<void(const WindowEvent&)> handler;
  std::optional<std::string> theme;
};

class GtkShell : public RunnableShell, public WindowPlatform {
 public:
  GtkShell(std::shared_ptr<const config::AppContext> context, std::vector<PluginSpec> plugins, SetupStep setup,
           InvokeHandler invoke, GtkShellOptions options)
      : context_(std::move(context)), setup_(std::move(setup)), options_(std::move(options)) {
    bridge_ = std::make_unique<BridgeCore>(
        context_, plugins, std::move(invoke), *this,
        [this](const std::string& w, const std::string& e, const Json& p) { emit_to(w, e, p); },
        linux_facilities(context_->config.product_name));
    const platform::Paths paths = platform::resolve_paths(context_->config.identifier);
    cache_dir_ = paths.cache;
    auto* data = webkit_website_data_manager_new("base-data-directory", (paths.app_data / "webview").c_str(),
                                                 "base-cache-directory", (paths.cache / "webview").c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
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
    for (auto& [label, w] : windows_) {
      if (w->window != nullptr) {
        g_signal_handlers_disconnect_by_data(w->window, w.get());
        gtk_widget_destroy(w->window);
      }
    }
    windows_.clear();
    if (web_context_ != nullptr) g_object_unref(web_context_);
  }

  // Shell.
  bool window_exists(std::string_view label) const override { return find(label) != nullptr; }
  Status show_window(std::string_view label) override {
    PageWindow* w = find(label);
    if (w == nullptr) return std::unexpected(std::string("window not found"));
    gtk_widget_show_all(w->window);
    gtk_window_present(GTK_WINDOW(w->window));
    return {};
  }
  Status hide_window(std::string_view label) override {
    PageWindow* w = find(label);
    if (w == nullptr) return std::unexpected(std::string("window not found"));
    gtk_widget_hide(w->window);
    return {};
  }
  Status focus_window(std::string_view label) override {
    PageWindow* w = find(label);
    if (w == nullptr) return std::unexpected(std::string("window not found"));
    gtk_window_present(GTK_WINDOW(w->window));
    gtk_widget_grab_focus(GTK_WIDGET(w->view));
    return {};
  }
  Status unminimize_window(std::string_view label) override {
    PageWindow* w = find(label);
    if (w == nullptr) return std::unexpected(std::string("window not found"));
    gtk_window_deiconify(GTK_WINDOW(w->window));
    return {};
  }
  bool window_visible(std::string_view label) const override {
    PageWindow* w = find(label);
    return w != nullptr && gtk_widget_get_visible(w->window);
  }
  void on_window_event(std::string_view label, std::function<void(const WindowEvent&)> handler) override {
    if (PageWindow* w = find(label)) w->handler = std::move(handler);
  }
  Status create_tray(TraySpec spec) override {
    const std::string id = spec.id;
    auto tray = GtkTray::create(std::move(spec), cache_dir_ / "tray");
    if (!tray) return std::unexpected(tray.error());
    trays_[id] = std::move(*tray);
    return {};
  }
  Status set_tray_title(std::string_view id, std::string_view title) override {
    auto it = trays_.find(std::string(id));
    if (it == trays_.end()) return std::unexpected(std::string("tray not found"));
    it->second->set_title(title);
    return {};
  }
  Status set_tray_tooltip(std::string_view id, std::string_view tooltip) override {
    auto it = trays_.find(std::string(id));
    if (it == trays_.end()) return std::unexpected(std::string("tray not found"));
    it->second->set_tooltip(tooltip);
    return {};
  }
  void emit_to(std::string_view window, std::string_view event, const Json& payload) override {
    if (!bridge_->events().wants(window, event)) return;
    const std::string script = "window.__PALOX_INTERNAL__ && window.__PALOX_INTERNAL__.deliver(" +
                               js_string(std::string(event)) + "," + to_json_text(payload) + ");";
    run_on_main([this, label = std::string(window), script] { evaluate(label, script); });
  }
  void run_on_main(std::function<void()> fn) override {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new MainTask{std::move(fn)}, nullptr);
  }
  bool request_exit(int code) override {
    run_on_main([this, code] {
      exit_code_ = code;
      if (loop_running_) gtk_main_quit();
    });
    return true;
  }

  int run() override {
    if (setup_) {
      if (auto ok = setup_(*this); !ok) {
        std::cerr << "[Shell] Setup failed: " << ok.error() << std::endl;
        return 1;
      }
    }
    watch_stop_signals([this] { request_exit(0); });
    // Threads of the web engine may not keep the signals blocked; catch them there too.
    for (int sig : {SIGINT, SIGTERM})
      g_unix_signal_add(sig, [](gpointer self) -> gboolean {
        static_cast<GtkShell*>(self)->request_exit(0);
        return G_SOURCE_REMOVE;
      }, this);
    if (!exit_code_) {
      loop_running_ = true;
      gtk_main();
      loop_running_ = false;
    }
    return exit_code_.value_or(0);
  }

  // WindowPlatform.
  Status set_window_theme(std::string_view label, const std::optional<std::string>& theme) override {
    PageWindow* w = find(label);
    if (w == nullptr) return std::unexpected(std::string("window not found"));
    w->theme = theme;
    // GTK 3 keeps one preference for the application; the last window to ask sets it.
    GtkSettings* settings = gtk_settings_get_default();
    if (theme) g_object_set(settings, "gtk-application-prefer-dark-theme", *theme == "dark", nullptr);
    else gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
    return {};
  }
  std::optional<std::string> window_theme(std::string_view label) const override {
    PageWindow* w = find(label);
    return w == nullptr ? std::nullopt : w->theme;
  }
  Status start_dragging(std::string_view label) override {
    PageWindow* w = find(label);
    if (w == nullptr) return std::unexpected(std::string("window not found"));
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return std::unexpected(std::string("no pointer"));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, x, y, GDK_CURRENT_TIME);
    return {};
  }
  Status toggle_maximize(std::string_view label) override {
    PageWindow* w = find(label);
    if (w == nullptr) return std::unexpected(std::string("window not found"));
    if (gtk_window_is_maximized(GTK_WINDOW(w->window))) gtk_window_unmaximize(GTK_WINDOW(w->window));
    else gtk_window_maximize(GTK_WINDOW(w->window));
    return {};
  }
  bool is_fullscreen(std::string_view label) const override {
    PageWindow* w = find(label);
    GdkWindow* gw = w != nullptr ? gtk_widget_get_window(w->window) : nullptr;
    return gw != nullptr && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  }
  std::string window_title(std::string_view label) const override {
    PageWindow* w = find(label);
    const char* t = w != nullptr ? gtk_window_get_title(GTK_WINDOW(w->window)) : nullptr;
    return t != nullptr ? t : "";
  }

 private:
  PageWindow* find(std::string_view label) const {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }

  void create_window(const config::WindowConfig& cfg, const std::string& page) {
    auto pw = std::make_unique<PageWindow>();
    pw->shell = this;
    pw->label = cfg.label;
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), cfg.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(win), static_cast<int>(cfg.width), static_cast<int>(cfg.height));
    if (cfg.min_width || cfg.min_height) {
      GdkGeometry g{};
      g.min_width = static_cast<int>(cfg.min_width.value_or(0));
      g.min_height = static_cast<int>(cfg.min_height.value_or(0));
      gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &g, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(GTK_WINDOW(win), cfg.resizable);
    gtk_window_set_decorated(GTK_WINDOW(win), cfg.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(win), cfg.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), cfg.skip_taskbar);
    if (cfg.center) gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string script = compose_init_script(cfg.label, "webkit", "");
    const std::string allow = std::string(kPageOrigin) + "/*";
    const gchar* allow_list[] = {allow.c_str(), nullptr};
    WebKitUserScript* user_script = webkit_user_script_new(
        script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list,
        nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    g_signal_connect(content, "script-message-received::palox", G_CALLBACK(&GtkShell::on_script_message), pw.get());
    webkit_user_content_manager_register_script_message_handler(content, "palox");

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                              "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, false);
    webkit_settings_set_javascript_can_access_clipboard(settings, true);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), pw.get());
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));

    g_signal_connect(win, "delete-event", G_CALLBACK(&GtkShell::on_delete), pw.get());
    g_signal_connect(win, "destroy", G_CALLBACK(&GtkShell::on_destroy), pw.get());
    g_signal_connect(win, "focus-in-event", G_CALLBACK(&GtkShell::on_focus_in), pw.get());
    g_signal_connect(win, "focus-out-event", G_CALLBACK(&GtkShell::on_focus_out), pw.get());

    pw->window = win;
    pw->view = view;
    const std::string url = std::string(kPageOrigin) + "/" + page;
    webkit_web_view_load_uri(view, url.c_str());
    if (cfg.visible) gtk_widget_show_all(win);
    windows_[cfg.label] = std::move(pw);
  }

  void evaluate(const std::string& label, const std::string& script) {
    PageWindow* w = find(label);
    if (w == nullptr || w->view == nullptr) return;
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  static bool own_page(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri != nullptr && std::string_view(uri).starts_with(std::string(kPageOrigin) + "/");
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* pw = static_cast<PageWindow*>(data);
    GtkShell* self = pw->shell;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    Json msg = Json::parse(text, nullptr, false);
    g_free(text);
    if (!msg.is_object() || !msg.contains("id") || !msg["id"].is_number() || !msg.contains("cmd") ||
        !msg["cmd"].is_string())
      return;
    const std::uint64_t id = msg["id"].get<std::uint64_t>();
    IpcCall call;
    call.command = msg["cmd"].get<std::string>();
    call.payload = msg.value("args", Json::object());
    call.window = pw->label;
    call.origin = own_page(pw->view) ? config::OriginKind::Local : config::OriginKind::Remote;
    const std::string label = pw->label;
    self->bridge_->router().handle(std::move(call), [self, label, id](IpcResult a) {
      const std::string script = "window.__PALOX_INTERNAL__.settle(" + std::to_string(id) + "," +
                                 (a ? "true," + to_json_text(*a) : "false," + js_string(a.error())) + ");";
      self->run_on_main([self, label, script] { self->evaluate(label, script); });
    });
  }

  // Only the program's own pages load in its windows; other addresses open nowhere.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      WebKitURIRequest* req = webkit_navigation_action_get_request(action);
      const char* uri = webkit_uri_request_get_uri(req);
      const bool own = uri != nullptr && std::string_view(uri).starts_with(std::string(kPageOrigin) + "/");
      if (!own || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    PageResponse page = serve_asset_request(self->context_->assets, uri != nullptr ? uri : "", kPageOrigin);
    if (page.status == 200 && page.content_type == "text/html") {
      // A page (re)load starts without listeners.
      WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
      for (auto& [label, w] : self->windows_)
        if (w->view == view) self->bridge_->events().forget_window(label);
    }
    const gsize size = page.body.size();
    GBytes* bytes = g_bytes_new(page.body.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status), page.status == 200 ? "OK" : "Error");
    webkit_uri_scheme_response_set_content_type(response, page.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [k, v] : page.headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* pw = static_cast<PageWindow*>(data);
    if (!pw->handler) return FALSE;
    bool keep = false;
    pw->handler(WindowEvent{WindowEventKind::CloseRequested, [&keep] { keep = true; }});
    return keep ? TRUE : FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* pw = static_cast<PageWindow*>(data);
    GtkShell* self = pw->shell;
    const std::string label = pw->label;
    if (pw->handler) pw->handler(WindowEvent{WindowEventKind::Destroyed, {}});
    self->bridge_->events().forget_window(label);
    pw->window = nullptr;
    pw->view = nullptr;
    // Freed later: the signal is still being delivered to this record.
    self->run_on_main([self, label] {
      self->windows_.erase(label);
      if (self->windows_.empty()) self->request_exit(0);
    });
  }

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* pw = static_cast<PageWindow*>(data);
    if (pw->handler) pw->handler(WindowEvent{WindowEventKind::Focused, {}});
    return FALSE;
  }
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* pw = static_cast<PageWindow*>(data);
    if (pw->handler) pw->handler(WindowEvent{WindowEventKind::Blurred, {}});
    return FALSE;
  }

  std::shared_ptr<const config::AppContext> context_;
  SetupStep setup_;
  GtkShellOptions options_;
  std::unique_ptr<BridgeCore> bridge_;
  std::filesystem::path cache_dir_;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, std::unique_ptr<PageWindow>> windows_;  // main thread only
  std::map<std::string, std::unique_ptr<GtkTray>> trays_;
  std::optional<int> exit_code_;
  bool loop_running_ = false;
};

}  // namespace

std::expected<std::unique_ptr<RunnableShell>, std::string> GtkShellBuilder::build(
    std::shared_ptr<const config::AppContext> context) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
  return std::make_unique<GtkShell>(std::move(context), plugins_, setup_, invoke_, options_);
}

}  // namespace palox::shell
