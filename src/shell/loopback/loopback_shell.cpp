#include "shell/loopback/loopback_shell.h"

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "config/app_context.h"
#include "shell/bridge/bridge_core.h"
#include "shell/core/page_protocol.h"

namespace palox::shell {

std::string random_token() {
  std::ifstream in("/dev/urandom", std::ios::binary);
  unsigned char bytes[16] = {};
  in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
  if (!in) throw std::runtime_error("no random source");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

namespace {

constexpr std::string_view kSessionCookie = "palox_session";

// One page's event stream.
struct Subscriber {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::string> messages;
  bool closed = false;
};

std::string cookie_value(const httplib::Request& req, std::string_view name) {
  const std::string header = req.get_header_value("Cookie");
  std::size_t pos = 0;
  while (pos < header.size()) {
    std::size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string_view part(header.data() + pos, end - pos);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.starts_with(name) && part.size() > name.size() && part[name.size()] == '=')
      return std::string(part.substr(name.size() + 1));
    pos = end + 1;
  }
  return "";
}

// Inserts the init script at the start of <head> (or of the document).
std::string inject(const std::vector<std::uint8_t>& html, const std::string& script) {
  std::string page(html.begin(), html.end());
  std::string tag = "<script>" + script + "</script>";
  std::string lower = page.substr(0, std::min<std::size_t>(page.size(), 4096));
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t at = lower.find("<head");
  if (at != std::string::npos) at = lower.find('>', at);
  if (at == std::string::npos) return tag + page;
  return page.insert(at + 1, tag);
}

class LoopbackShell : public RunnableShell, public WindowPlatform {
 public:
  LoopbackShell(std::shared_ptr<const config::AppContext> context, std::vector<PluginSpec> plugins, SetupStep setup,
                InvokeHandler invoke, LoopbackOptions options)
      : context_(std::move(context)), setup_(std::move(setup)), options_(options) {
    session_token_ = random_token();
    window_tokens_[random_token()] = "main";
    window_tokens_[random_token()] = "glance";
    for (const auto& w : context_->config.windows) windows_.insert(w.label);
    bridge_ = std::make_unique<BridgeCore>(
        context_, plugins, std::move(invoke), *this,
        [this](const std::string& w, const std::string& e, const Json& p) { emit_to(w, e, p); },
        linux_facilities(context_->config.product_name));
  }

  ~LoopbackShell() override { stop_server(); }

  // Shell: windows are the pages; showing one only records it.
  bool window_exists(std::string_view label) const override {
    std::lock_guard lock(mutex_);
    return windows_.contains(std::string(label));
  }
  Status show_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    if (!windows_.contains(std::string(label))) return std::unexpected(std::string("window not found"));
    visible_.insert(std::string(label));
    return {};
  }
  Status hide_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    visible_.erase(std::string(label));
    return {};
  }
  Status focus_window(std::string_view) override { return {}; }
  bool window_visible(std::string_view label) const override {
    std::lock_guard lock(mutex_);
    return visible_.contains(std::string(label));
  }
  void on_window_event(std::string_view label, std::function<void(const WindowEvent&)> handler) override {
    std::lock_guard lock(mutex_);
    window_handlers_[std::string(label)] = std::move(handler);
  }
  Status create_tray(TraySpec spec) override {
    std::lock_guard lock(mutex_);
    trays_[spec.id] = std::move(spec);
    return {};
  }
  Status set_tray_title(std::string_view, std::string_view) override { return {}; }
  Status set_tray_tooltip(std::string_view, std::string_view) override { return {}; }

  void emit_to(std::string_view window, std::string_view event, const Json& payload) override {
    if (!bridge_->events().wants(window, event)) return;
    const std::string message =
        "data: " + to_json_text(Json{{"event", std::string(event)}, {"payload", payload}}) + "\n\n";
    std::lock_guard lock(mutex_);
    auto it = subscribers_.find(std::string(window));
    if (it == subscribers_.end()) return;
    for (const auto& s : it->second) {
      std::lock_guard sl(s->mutex);
      s->messages.push_back(message);
      s->ready.notify_all();
    }
  }

  void run_on_main(std::function<void()> fn) override {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(fn));
    queue_ready_.notify_all();
  }

  bool request_exit(int code) override {
    run_on_main([this, code] { exit_code_ = code; });
    return true;
  }

  // WindowPlatform: nothing to drag or maximise without a window.
  Status set_window_theme(std::string_view label, const std::optional<std::string>& theme) override {
    std::lock_guard lock(mutex_);
    themes_[std::string(label)] = theme;
    return {};
  }
  std::optional<std::string> window_theme(std::string_view label) const override {
    std::lock_guard lock(mutex_);
    auto it = themes_.find(std::string(label));
    return it == themes_.end() ? std::nullopt : it->second;
  }
  Status start_dragging(std::string_view) override { return {}; }
  Status toggle_maximize(std::string_view) override { return {}; }
  bool is_fullscreen(std::string_view) const override { return false; }
  std::string window_title(std::string_view) const override { return context_->config.product_name; }

  int run() override {
    const int port = options_.port == 0 ? server_.bind_to_any_port("127.0.0.1")
                                        : (server_.bind_to_port("127.0.0.1", options_.port) ? options_.port : -1);
    if (port <= 0) {
      std::cerr << "[Shell] Cannot listen on 127.0.0.1" << std::endl;
      return 1;
    }
    origin_ = "http://127.0.0.1:" + std::to_string(port);
    install_routes();
    if (setup_) {
      if (auto ok = setup_(*this); !ok) {
        std::cerr << "[Shell] Setup failed: " << ok.error() << std::endl;
        return 1;
      }
    }
    watch_stop_signals([this] { request_exit(0); });
    server_thread_ = std::thread([this] { server_.listen_after_bind(); });
    std::ostream& out = options_.announce != nullptr ? *options_.announce : std::cout;
    out << "[Shell] Open " << origin_ << "/index.html?token=" << session_token_ << std::endl;

    while (!exit_code_) {
      std::function<void()> task;
      {
        std::unique_lock lock(queue_mutex_);
        queue_ready_.wait(lock, [this] { return !queue_.empty(); });
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
    stop_server();
    return *exit_code_;
  }

 private:
  void stop_server() {
    {
      std::lock_guard lock(mutex_);
      for (auto& [w, list] : subscribers_)
        for (auto& s : list) {
          std::lock_guard sl(s->mutex);
          s->closed = true;
          s->ready.notify_all();
        }
    }
    server_.stop();
    if (server_thread_.joinable()) server_thread_.join();
  }

  std::optional<std::string> label_for(const std::string& token) const {
    auto it = window_tokens_.find(token);
    return it == window_tokens_.end() ? std::nullopt : std::optional(it->second);
  }

  std::string token_of(const std::string& label) const {
    for (const auto& [t, l] : window_tokens_)
      if (l == label) return t;
    return "";
  }

  static void refuse(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(to_json_text(Json{{"ok", false}, {"error", text}}), "application/json");
  }

  void install_routes() {
    server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server_.set_read_timeout(3600);
    server_.set_write_timeout(60);

    server_.Post("/__palox__/ipc", [this](const httplib::Request& req, httplib::Response& res) { on_ipc(req, res); });
    server_.Get("/__palox__/events",
                [this](const httplib::Request& req, httplib::Response& res) { on_events(req, res); });
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { on_page(req, res); });
  }

  void on_page(const httplib::Request& req, httplib::Response& res) {
    const std::string query_token = req.get_param_value("token");
    if (!query_token.empty()) {
      if (query_token != session_token_) return refuse(res, 403, "forbidden");
      // Keep the token out of the address bar and of later requests.
      res.status = 303;
      res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + session_token_ +
                                       "; HttpOnly; SameSite=Strict; Path=/");
      res.set_header("Location", req.path);
      return;
    }
    if (cookie_value(req, kSessionCookie) != session_token_) return refuse(res, 403, "forbidden");
    PageResponse page = serve_asset_request(context_->assets, origin_ + req.path, origin_);
    res.status = page.status;
    for (const auto& [k, v] : page.headers) res.set_header(k, v);
    res.set_header("Cache-Control", "no-store");
    if (page.status == 200 && page.content_type == "text/html") {
      const std::string label = window_for_page(asset_path_of(origin_ + req.path, origin_));
      bridge_->events().forget_window(label);  // a new page starts without listeners
      const std::string html = inject(page.body, compose_init_script(label, "http", token_of(label)));
      res.set_content(html, page.content_type);
      return;
    }
    res.set_content(std::string(page.body.begin(), page.body.end()), page.content_type);
  }

  void on_ipc(const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Origin") != origin_) return refuse(res, 403, "forbidden origin");
    const auto label = label_for(req.get_header_value("X-Palox-Token"));
    if (!label) return refuse(res, 403, "forbidden");
    Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("cmd") || !body["cmd"].is_string()) return refuse(res, 400, "bad request");
    IpcCall call;
    call.command = body["cmd"].get<std::string>();
    call.payload = body.value("args", Json::object());
    call.window = *label;
    auto promise = std::make_shared<std::promise<IpcResult>>();
    auto answer = promise->get_future();
    auto once = std::make_shared<std::once_flag>();
    run_on_main([this, call = std::move(call), promise, once]() mutable {
      bridge_->router().handle(std::move(call), [promise, once](IpcResult a) {
        std::call_once(*once, [&] { promise->set_value(std::move(a)); });
      });
    });
    IpcResult a = answer.get();
    const Json out = a ? Json{{"ok", true}, {"value", *a}} : Json{{"ok", false}, {"error", a.error()}};
    res.set_content(to_json_text(out), "application/json");
  }

  void on_events(const httplib::Request& req, httplib::Response& res) {
    const std::string origin = req.get_header_value("Origin");
    if (!origin.empty() && origin != origin_) return refuse(res, 403, "forbidden origin");
    const auto label = label_for(req.get_param_value("w"));
    if (!label) return refuse(res, 403, "forbidden");
    auto sub = std::make_shared<Subscriber>();
    {
      std::lock_guard lock(mutex_);
      subscribers_[*label].push_back(sub);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [sub](std::size_t, httplib::DataSink& sink) {
          std::unique_lock lock(sub->mutex);
          if (sub->messages.empty())
            sub->ready.wait_for(lock, std::chrono::seconds(15), [&] { return sub->closed || !sub->messages.empty(); });
          if (sub->closed) return false;
          if (sub->messages.empty()) return sink.write(":\n\n", 3);  // keeps the stream alive
          while (!sub->messages.empty()) {
            const std::string m = std::move(sub->messages.front());
            sub->messages.pop_front();
            if (!sink.write(m.data(), m.size())) return false;
          }
          return true;
        },
        [this, sub, label = *label](bool) {
          std::lock_guard lock(mutex_);
          std::erase(subscribers_[label], sub);
        });
  }

  std::shared_ptr<const config::AppContext> context_;
  SetupStep setup_;
  LoopbackOptions options_;
  std::unique_ptr<BridgeCore> bridge_;
  httplib::Server server_;
  std::thread server_thread_;
  std::string origin_;
  std::string session_token_;
  std::map<std::string, std::string> window_tokens_;  // token → window label

  mutable std::mutex mutex_;
  std::set<std::string> windows_;
  std::set<std::string> visible_;
  std::map<std::string, std::function<void(const WindowEvent&)>> window_handlers_;
  std::map<std::string, TraySpec> trays_;
  std::map<std::string, std::optional<std::string>> themes_;
  std::map<std::string, std::vector<std::shared_ptr<Subscriber>>> subscribers_;

  std::mutex queue_mutex_;
  std::condition_variable queue_ready_;
  std::deque<std::function<void()>> queue_;
  std::optional<int> exit_code_;  // touched on the main loop only
};

}  // namespace

std::expected<std::unique_ptr<RunnableShell>, std::string> LoopbackShellBuilder::build(
    std::shared_ptr<const config::AppContext> context) {
  try {
    return std::make_unique<LoopbackShell>(std::move(context), plugins_, setup_, invoke_, options_);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace palox::shell
