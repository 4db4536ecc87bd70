#include "shell/loopback/loopback_shell.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <thread>

#include "config/app_context.h"
#include "shell/bridge/bridge_core.h"
#include "shell/core/page_protocol.h"
#include "shell/loopback/door_server.h"
#include "utils/json_depth.h"
#include "utils/log.h"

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

// Big enough for any page call (a 20 MB log line reaches its command, which caps it). The
// page's requests arrive whole at once: a connection that sends half a request or idles
// between requests is dropped soon.
constexpr DoorLimits kDoorLimits{.request_deadline = std::chrono::seconds(5),
                                 .keep_alive = std::chrono::seconds(5),
                                 .write_timeout = std::chrono::seconds(60),
                                 .max_body = 64u << 20,
                                 .strangers = 4096,
                                 .file_threads = 32,
                                 .stranger_threads = 32};
constexpr std::string_view kQuitting = "the program is quitting";

// One page's event stream.
struct Subscriber {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::string> messages;
  bool closed = false;
};

// One IPC call whose HTTP worker waits for the answer. The reply closure holds this, never
// the shell; at quit the call is abandoned and the worker answers at once.
struct PendingCall {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<IpcResult> result;
  bool abandoned = false;

  void settle(IpcResult r) {
    std::lock_guard lock(mutex);
    if (!result && !abandoned) result = std::move(r);
    ready.notify_all();
  }
  void abandon() {
    std::lock_guard lock(mutex);
    abandoned = true;
    ready.notify_all();
  }
  // The answer, or nothing when the call was abandoned first.
  std::optional<IpcResult> wait() {
    std::unique_lock lock(mutex);
    ready.wait(lock, [this] { return result.has_value() || abandoned; });
    return std::move(result);
  }
};

// What the shell shares with HTTP workers, the stop-signal thread and the closures it hands
// out. They hold this (strongly or weakly), never the shell, so nothing they do can reach a
// destroyed shell. Every member function may be called from any thread.
class Core {
 public:
  explicit Core(std::set<std::string> windows) : windows_(std::move(windows)) {}

  bool window_exists(std::string_view label) const {
    std::lock_guard lock(mutex_);
    return windows_.contains(std::string(label));
  }
  bool window_visible(std::string_view label) const {
    std::lock_guard lock(mutex_);
    return visible_.contains(std::string(label));
  }
  // Windows made and destroyed at run time (the glance card, whose door is always open).
  void add_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    windows_.insert(std::string(label));
  }
  bool remove_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    visible_.erase(std::string(label));
    return windows_.erase(std::string(label)) > 0;
  }
  bool set_visible(std::string_view label, bool visible) {
    std::lock_guard lock(mutex_);
    if (!windows_.contains(std::string(label))) return false;
    if (visible) visible_.insert(std::string(label));
    else visible_.erase(std::string(label));
    return true;
  }

  // The registry stays the bridge's; it is unset before the bridge goes.
  void set_events(EventRegistry* events) {
    std::lock_guard lock(mutex_);
    events_ = events;
  }

  void emit(std::string_view window, std::string_view event, const Json& payload) {
    std::lock_guard lock(mutex_);
    if (events_ == nullptr || !events_->wants(window, event)) return;
    auto it = subscribers_.find(std::string(window));
    if (it == subscribers_.end() || it->second.empty()) return;
    const std::string message =
        "data: " + to_json_text(Json{{"event", std::string(event)}, {"payload", payload}}) + "\n\n";
    for (const auto& s : it->second) {
      std::lock_guard sl(s->mutex);
      s->messages.push_back(message);
      s->ready.notify_all();
    }
  }

  // False once the shell has stopped.
  bool subscribe(const std::string& window, const std::shared_ptr<Subscriber>& s) {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    subscribers_[window].push_back(s);
    return true;
  }
  void unsubscribe(const std::string& window, const std::shared_ptr<Subscriber>& s) {
    std::lock_guard lock(mutex_);
    std::erase(subscribers_[window], s);
  }
  bool add_pending(const std::shared_ptr<PendingCall>& call) {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    pending_.insert(call);
    return true;
  }
  void remove_pending(const std::shared_ptr<PendingCall>& call) {
    std::lock_guard lock(mutex_);
    pending_.erase(call);
  }

  // Queues fn for the main loop; false (fn dropped) once the loop has ended.
  bool post(std::function<void()> fn) {
    std::lock_guard lock(queue_mutex_);
    if (queue_closed_) return false;
    queue_.push_back(std::move(fn));
    queue_ready_.notify_all();
    return true;
  }
  // Tasks queued before the request still run; the loop ends after it.
  bool request_exit(int code) {
    return post([this, code] { exit_code_ = code; });  // runs inside this core's own loop
  }

  // The main loop: runs tasks until an exit is requested. A failing task is logged and the
  // loop goes on.
  int run_loop() {
    while (!exit_code_) {
      std::function<void()> task;
      {
        std::unique_lock lock(queue_mutex_);
        queue_ready_.wait(lock, [this] { return !queue_.empty(); });
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      try {
        task();
      } catch (const std::exception& e) {
        utils::log_line(std::string("[Shell] A main-loop task failed: ") + e.what());
      } catch (...) {
        utils::log_line("[Shell] A main-loop task failed");
      }
    }
    return *exit_code_;
  }

  // Requests between their routing and the end of their answer (cpp-httplib's pre-routing
  // handler and logger), so that quit lets their answers out before it closes connections.
  void request_began(const void* req) {
    std::lock_guard lock(mutex_);
    in_flight_.insert(req);
  }
  void request_ended(const void* req) {
    std::lock_guard lock(mutex_);
    in_flight_.erase(req);
    idle_.notify_all();
  }
  // False when some answer was still being written at the deadline.
  bool wait_until_answered(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return in_flight_.empty(); });
  }

  // At quit: event streams end, waiting calls are answered, queued tasks are dropped.
  void stop() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(queue_mutex_);
      queue_closed_ = true;
      dropped.swap(queue_);
    }
    std::lock_guard lock(mutex_);
    stopped_ = true;
    for (auto& [w, list] : subscribers_)
      for (auto& s : list) {
        std::lock_guard sl(s->mutex);
        s->closed = true;
        s->ready.notify_all();
      }
    for (const auto& p : pending_) p->abandon();
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::string> windows_;
  std::set<std::string> visible_;
  EventRegistry* events_ = nullptr;
  std::map<std::string, std::vector<std::shared_ptr<Subscriber>>> subscribers_;
  std::set<std::shared_ptr<PendingCall>> pending_;
  std::set<const void*> in_flight_;
  std::condition_variable idle_;
  bool stopped_ = false;

  std::mutex queue_mutex_;
  std::condition_variable queue_ready_;
  std::deque<std::function<void()>> queue_;
  bool queue_closed_ = false;
  std::optional<int> exit_code_;  // main loop only
};

// One window's own origin: a listening port with its page, its launch ticket and its token.
// Each window has its own origin so that the browser's same-origin rule keeps one page from
// reading another's document: a glance page cannot fetch, frame or script the main page and
// so never sees the main token. The ticket (in the printed address) buys the window's
// cookie once, which lets its origin serve files; the token (only in the window's page
// document) lets it call commands, which run as this window.
struct Door {
  std::string label;   // "main", "glance"
  std::string page;    // its page document, "index.html"
  std::string ticket;  // in the printed address; exchanged for the cookie, once
  std::string session;  // the cookie's value
  std::atomic<bool> ticket_spent{false};
  std::string token;   // in the page document; guards the IPC and event endpoints
  std::string cookie;  // the cookie's name; cookies ignore ports, so each window has its own
  std::string origin;  // "http://127.0.0.1:port"
  int port = 0;
  std::unique_ptr<DoorServer> server;
  std::thread thread;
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

// Compares a presented secret without an early exit on the first differing byte.
bool same_secret(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size() || expected.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < given.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return diff == 0;
}

// Whether an Accept-Encoding header lists "br" with a weight above zero.
bool accepts_brotli(std::string_view header) {
  std::size_t start = 0;
  while (start < header.size()) {
    const std::size_t end = std::min(header.find(',', start), header.size());
    const std::string_view item = header.substr(start, end - start);
    const std::size_t semi = std::min(item.find(';'), item.size());
    std::string_view name = item.substr(0, semi);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name == "br") {
      const std::string params(item.substr(semi));
      const std::size_t q = params.find("q=");
      return q == std::string::npos || std::strtod(params.c_str() + q + 2, nullptr) > 0.0;
    }
    start = end + 1;
  }
  return false;
}

// An answer of fixed bytes through a content provider: cpp-httplib compresses a plain body
// again on every answer (Brotli at its slowest quality), but never a provider's fixed-length one.
void send_bytes(httplib::Response& res, std::span<const std::uint8_t> bytes, const std::string& type,
                std::shared_ptr<const void> keep = nullptr) {
  res.set_content_provider(bytes.size(), type,
                           [bytes, keep = std::move(keep)](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             const std::size_t n = std::min(length, bytes.size() - offset);
                             return sink.write(reinterpret_cast<const char*>(bytes.data() + offset), n);
                           });
}

// Whether a raw head names the door's token (calls, the event stream) or its cookie or ticket
// (files) anywhere; admission still checks each where it belongs. Only the page can know one.
HeadKind classify_head(const Door& d, std::string_view head) {
  const auto names = [head](const std::string& secret) {
    return !secret.empty() && head.find(secret) != std::string_view::npos;
  };
  if (names(d.token)) return HeadKind::call;
  if (names(d.session) || names(d.ticket)) return HeadKind::file;
  return HeadKind::stranger;
}

void refuse(httplib::Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content(to_json_text(Json{{"ok", false}, {"error", std::string(text)}}), "application/json");
}

// The one catch of an HTTP handler: a failure is logged and answered 500; the worker lives.
httplib::Server::Handler guarded(std::string what, std::function<void(const httplib::Request&, httplib::Response&)> fn) {
  return [what = std::move(what), fn = std::move(fn)](const httplib::Request& req, httplib::Response& res) {
    try {
      fn(req, res);
    } catch (const std::exception& e) {
      utils::log_line("[Shell] " + what + " failed: " + e.what());
      refuse(res, 500, "internal error");
    } catch (...) {
      utils::log_line("[Shell] " + what + " failed");
      refuse(res, 500, "internal error");
    }
  };
}

// Threads: window_exists, window_visible, emit_to, run_on_main and request_exit may be
// called from any thread (they go through the Core's locks). The other Shell and
// WindowPlatform calls belong to the main thread as the Shell interface says; they lock too,
// so a stray call from elsewhere is still safe. The HTTP handlers run on server workers
// and are joined before the shell goes; the tasks they queue run only inside run().
class LoopbackShell : public RunnableShell, public WindowPlatform {
 public:
  LoopbackShell(std::shared_ptr<const config::AppContext> context, std::vector<PluginSpec> plugins, SetupStep setup,
                InvokeHandler invoke, LoopbackOptions options)
      : context_(std::move(context)), setup_(std::move(setup)), options_(std::move(options)) {
    std::set<std::string> labels;
    for (const auto& w : context_->config.windows) labels.insert(w.label);
    const bool glance_configured = labels.contains("glance");
    core_ = std::make_shared<Core>(std::move(labels));  // before the doors, whose servers report to it
    for (const auto& w : context_->config.windows) add_door(w.label, w.url);
    // The glance card is made at run time by the shell layer; its page lives at its own origin.
    if (!glance_configured) add_door("glance", "glance.html");
    std::weak_ptr<Core> core = core_;
    bridge_ = std::make_unique<BridgeCore>(
        context_, plugins, std::move(invoke), *this,
        [core](const std::string& w, const std::string& e, const Json& p) {
          if (auto c = core.lock()) c->emit(w, e, p);
        },
        linux_facilities(context_->config.product_name));
    core_->set_events(&bridge_->events());
  }

  ~LoopbackShell() override {
    stop();
    core_->set_events(nullptr);
  }

  // Shell: windows are the pages; showing one only records it.
  bool window_exists(std::string_view label) const override { return core_->window_exists(label); }
  Status show_window(std::string_view label) override {
    if (!core_->set_visible(label, true)) return std::unexpected(std::string("window not found"));
    return {};
  }
  Status hide_window(std::string_view label) override {
    core_->set_visible(label, false);
    return {};
  }
  Status focus_window(std::string_view) override { return {}; }
  bool window_visible(std::string_view label) const override { return core_->window_visible(label); }
  void on_window_event(std::string_view label, std::function<void(const WindowEvent&)> handler) override {
    std::lock_guard lock(mutex_);
    window_handlers_[std::string(label)] = std::move(handler);
  }
  // Windows made at run time have a door from the start; making one lets events reach it.
  Status create_window(const WindowSpec& spec) override {
    const bool has_door = std::ranges::any_of(doors_, [&](const auto& d) { return d->label == spec.label; });
    if (!has_door) return std::unexpected("no page is served for window " + spec.label);
    core_->add_window(spec.label);
    core_->set_visible(spec.label, spec.visible);
    std::lock_guard lock(mutex_);
    sizes_[spec.label] = {spec.width, spec.height};
    return {};
  }
  Status destroy_window(std::string_view label) override {
    if (!core_->remove_window(label)) return std::unexpected(std::string("window not found"));
    std::function<void(const WindowEvent&)> handler;
    {
      std::lock_guard lock(mutex_);
      if (auto it = window_handlers_.find(std::string(label)); it != window_handlers_.end()) {
        handler = std::move(it->second);
        window_handlers_.erase(it);
      }
    }
    if (handler) handler(WindowEvent{WindowEventKind::Destroyed, {}});
    return {};
  }
  // A page has no screen: one nominal monitor at scale 1, sizes as last set.
  utils::Result<PixelSize> inner_size(std::string_view label) const override {
    if (!core_->window_exists(label)) return std::unexpected(std::string("window not found"));
    std::lock_guard lock(mutex_);
    auto it = sizes_.find(std::string(label));
    return it == sizes_.end() ? PixelSize{800, 600} : it->second;
  }
  utils::Result<PixelSize> outer_size(std::string_view label) const override { return inner_size(label); }
  utils::Result<double> scale_factor(std::string_view label) const override {
    if (!core_->window_exists(label)) return std::unexpected(std::string("window not found"));
    return 1.0;
  }
  utils::Result<Monitor> window_monitor(std::string_view) const override {
    return Monitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1};
  }
  Status set_inner_size(std::string_view label, double width, double height) override {
    if (!core_->window_exists(label)) return std::unexpected(std::string("window not found"));
    std::lock_guard lock(mutex_);
    sizes_[std::string(label)] = {width, height};
    return {};
  }
  Status set_position(std::string_view label, int, int) override {
    if (!core_->window_exists(label)) return std::unexpected(std::string("window not found"));
    return {};
  }
  std::optional<bool> window_dark(std::string_view label) const override {
    const auto theme = window_theme(label);
    if (!theme) return std::nullopt;
    return *theme == "dark";
  }
  Status follow_main_theme(std::string_view label) override { return set_window_theme(label, window_theme("main")); }
  Status move_below_tray(std::string_view) override { return {}; }

  Status create_tray(TraySpec spec) override {
    std::lock_guard lock(mutex_);
    trays_[spec.id] = std::move(spec);
    return {};
  }
  Status set_tray_title(std::string_view, std::string_view) override { return {}; }
  Status set_tray_tooltip(std::string_view, std::string_view) override { return {}; }

  void emit_to(std::string_view window, std::string_view event, const Json& payload) override {
    core_->emit(window, event, payload);
  }
  void run_on_main(std::function<void()> fn) override { core_->post(std::move(fn)); }
  bool request_exit(int code) override { return core_->request_exit(code); }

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
    for (std::size_t i = 0; i < doors_.size(); ++i) {
      Door& d = *doors_[i];
      const int wanted = i == 0 ? options_.port : 0;
      d.port = wanted == 0 ? d.server->bind_to_any_port("127.0.0.1")
                           : (d.server->bind_to_port("127.0.0.1", wanted) ? wanted : -1);
      if (d.port <= 0) {
        utils::log_line("[Shell] Cannot listen on 127.0.0.1");
        return 1;
      }
      d.origin = "http://127.0.0.1:" + std::to_string(d.port);
      if (!d.server->widen_backlog())
        utils::log_line("[Shell] Cannot widen the listen backlog of port " + std::to_string(d.port));
      if (!d.server->defer_accept())
        utils::log_line("[Shell] Connections to port " + std::to_string(d.port) +
                        " are accepted before their first bytes: " + std::strerror(errno));
      install_routes(d);
    }
    if (setup_) {
      if (auto ok = setup_(*this); !ok) {
        utils::log_line("[Shell] Setup failed: " + ok.error());
        return 1;
      }
    }
    std::weak_ptr<Core> core = core_;
    watch_stop_signals([core] {
      try {
        if (auto c = core.lock()) c->request_exit(0);
      } catch (const std::exception& e) {
        utils::log_line(std::string("[Shell] Cannot ask the loop to end: ") + e.what());
      }
    });
    for (auto& door : doors_) {
      door->thread = std::thread([d = door.get()] {
        try {
          if (!d->server->listen_after_bind()) utils::log_line("[Shell] The " + d->label + " server ended with an error");
        } catch (const std::exception& e) {
          utils::log_line("[Shell] The " + d->label + " server failed: " + e.what());
        }
      });
    }
    for (const auto& d : doors_) {
      const std::string line = d->label == "main"
                                   ? "[Shell] Open " + d->origin + "/" + d->page + "?token=" + d->ticket
                                   : "[Shell] Window " + d->label + ": " + d->origin + "/" + d->page + "?token=" + d->ticket;
      if (options_.announce) options_.announce(line);
      else std::cout << line << std::endl;
    }
    const int code = core_->run_loop();
    stop();
    return code;
  }

 private:
  void add_door(const std::string& label, const std::string& page) {
    auto d = std::make_unique<Door>();
    d->label = label;
    d->page = page;
    d->ticket = random_token();
    d->session = random_token();
    d->token = random_token();
    d->cookie = "palox_" + label;
    d->server = make_server(*d);
    doors_.push_back(std::move(d));
  }

  // The door's server; it runs on the door's thread, which stop() joins before the shell goes.
  std::unique_ptr<DoorServer> make_server(const Door& d) {
    std::weak_ptr<Core> core = core_;
    DoorHooks hooks{
        .admit = [&d](const httplib::Request& req, httplib::Response& res) { return admit(d, req, res); },
        // Errors cpp-httplib answers itself (a body over the limit) get the JSON shape too.
        .error_body =
            [](httplib::Response& res) {
              refuse(res, res.status, res.status == 413 ? "request too large" : "HTTP " + std::to_string(res.status));
            },
        .began =
            [core](const httplib::Request& req) {
              if (auto c = core.lock()) c->request_began(&req);
            },
        .ended =
            [core](const httplib::Request& req) {
              if (auto c = core.lock()) c->request_ended(&req);
            },
        .classify = [&d](std::string_view head) { return classify_head(d, head); },
    };
    return std::make_unique<DoorServer>(std::move(hooks), kDoorLimits);
  }

  // Ends event streams and waiting calls, closes the servers, lets the answers under way go
  // out, then ends the idle connections and waits for the workers.
  void stop() {
    core_->stop();
    for (auto& d : doors_) d->server->stop();
    if (!core_->wait_until_answered(std::chrono::seconds(1)))
      utils::log_line("[Shell] Answers still under way at quit are cut off");
    for (auto& d : doors_) d->server->shut_connections();
    for (auto& d : doors_)
      if (d->thread.joinable()) d->thread.join();
  }

  void install_routes(Door& d) {
    DoorServer& server = *d.server;
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
      try {
        if (ep) std::rethrow_exception(ep);
      } catch (const std::exception& e) {
        utils::log_line(std::string("[Shell] An HTTP request failed: ") + e.what());
      } catch (...) {
        utils::log_line("[Shell] An HTTP request failed");
      }
      refuse(res, 500, "internal error");
    });
    // The handlers run on this door's workers, which stop() joins before the shell goes.
    server.Post("/__palox__/ipc", guarded("IPC call", [this, &d](const auto& req, auto& res) { on_ipc(d, req, res); }));
    server.Get("/__palox__/events",
               guarded("Event stream", [this, &d](const auto& req, auto& res) { on_events(d, req, res); }));
    server.Get(".*", guarded("Page request", [this, &d](const auto& req, auto& res) { on_page(d, req, res); }));
  }

  // Decides on a request from its head, before any of its body is read: commands need the
  // window's origin and token, its event stream the token, its files the cookie or the
  // printed ticket. The handlers below see only requests that passed.
  static bool admit(const Door& d, const httplib::Request& req, httplib::Response& res) {
    const auto refused = [&res](int status, std::string_view text) {
      refuse(res, status, text);
      return false;
    };
    if (req.method == "POST" && req.path == "/__palox__/ipc") {
      if (req.get_header_value("Origin") != d.origin) return refused(403, "forbidden origin");
      if (!same_secret(req.get_header_value("X-Palox-Token"), d.token)) return refused(403, "forbidden");
      return true;
    }
    if (req.method != "GET" && req.method != "HEAD") return refused(404, "HTTP 404");
    if (req.path == "/__palox__/events") {
      const std::string origin = req.get_header_value("Origin");
      if (!origin.empty() && origin != d.origin) return refused(403, "forbidden origin");
      if (!same_secret(req.get_param_value("w"), d.token)) return refused(403, "forbidden");
      return true;
    }
    const bool has_cookie = same_secret(cookie_value(req, d.cookie), d.session);
    const std::string ticket = req.get_param_value("token");
    if (ticket.empty()) return has_cookie || refused(403, "forbidden");
    if (!same_secret(ticket, d.ticket)) return refused(403, "forbidden");
    // The printed address buys one cookie; whoever reads it later (another local process)
    // gets nothing, while the browser that holds the cookie may open the address again.
    if (d.ticket_spent && !has_cookie) return refused(403, "ticket already used");
    return true;
  }

  bool is_other_windows_page(const Door& d, std::string_view key) const {
    for (const auto& other : doors_)
      if (other.get() != &d && key == "/" + other->page) return true;
    return false;
  }

  // admit() has seen the printed ticket, or else the cookie.
  void on_page(Door& d, const httplib::Request& req, httplib::Response& res) {
    if (!req.get_param_value("token").empty()) {
      const bool has_cookie = same_secret(cookie_value(req, d.cookie), d.session);
      // Two first uses at once: one buys the cookie.
      const bool first = !d.ticket_spent.exchange(true);
      if (!first && !has_cookie) return refuse(res, 403, "ticket already used");
      // Keep the ticket out of the address bar and of later requests.
      res.status = 303;
      if (first) res.set_header("Set-Cookie", d.cookie + "=" + d.session + "; HttpOnly; SameSite=Strict; Path=/");
      res.set_header("Location", req.path);
      return;
    }
    // Another window's page (another port of this host is the same site) gets nothing,
    // not even an opaque answer.
    const std::string site = req.get_header_value("Sec-Fetch-Site");
    if (site == "same-site" || site == "cross-site") return refuse(res, 403, "forbidden");

    const bool brotli = accepts_brotli(req.get_header_value("Accept-Encoding"));
    // Never a decoded copy per answer: the stored stream, or the one copy all answers share.
    PageResponse page =
        serve_asset_request(context_->assets, d.origin + req.path, d.origin, AssetEncoding::keep_brotli, &types_);
    if (page.status == 200 && is_other_windows_page(d, page.asset_key)) {
      page.status = 404;
      page.content_type = "text/plain";
      page.brotli = {};
      const std::string text = page.asset_key.substr(1) + " is not a page of window " + d.label;
      page.body.assign(text.begin(), text.end());
    }
    res.status = page.status;
    for (const auto& [k, v] : page.headers) res.set_header(k, v);
    res.set_header("Cache-Control", "no-store");
    res.set_header("Cross-Origin-Resource-Policy", "same-origin");
    res.set_header("Vary", "Accept-Encoding");
    // A failure's short text as a plain body: the server's error handler fills an empty one.
    if (page.status != 200) return res.set_content(std::string(page.body.begin(), page.body.end()), page.content_type);
    const bool own_page = page.asset_key == "/" + d.page;
    if (brotli && !own_page) {
      // The stored stream as it is: the table keeps every file Brotli-compressed already.
      res.set_header("Content-Encoding", "br");
      return send_bytes(res, page.brotli, page.content_type);
    }
    const config::DecodedAssets::Copy copy = decoded_.get(page.asset_key, page.brotli);
    if (!copy) return refuse(res, 500, "asset damaged");
    if (own_page) {
      // The window's own page gets the bridge put into its head.
      const std::string html(copy->begin(), copy->end());
      const auto injected =
          inject_into_head(html, "<script>" + compose_init_script(d.label, "http", d.token) + "</script>");
      if (injected) {
        bridge_->events().forget_window(d.label);  // a new page starts without listeners
        // Without a screen, a window made at run time is its page: once the page is open, the
        // window exists and its events reach it.
        core_->add_window(d.label);
        auto html_out = std::make_shared<const std::string>(std::move(*injected));
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(html_out->data()),
                                                  html_out->size());
        return send_bytes(res, bytes, page.content_type, html_out);
      }
      utils::log_line("[Shell] The page " + d.page + " has no <head>; it is served without the bridge");
    }
    send_bytes(res, *copy, page.content_type, copy);
  }

  void on_ipc(const Door& d, const httplib::Request& req, httplib::Response& res) {
    // Checked on the text: parsing is iterative, but copying a deep value recurses.
    if (utils::json_text_nested_deeper_than(req.body, utils::kMaxJsonDepth + 1))  // +1: the envelope
      return refuse(res, 400, kArgsTooDeepText);
    Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object()) return refuse(res, 400, "bad request");
    const auto cmd = body.find("cmd");
    if (cmd == body.end() || !cmd->is_string()) return refuse(res, 400, "bad request");
    IpcCall call;
    call.command = cmd->get<std::string>();
    if (auto args = body.find("args"); args != body.end()) call.payload = std::move(*args);
    call.window = d.label;

    auto pending = std::make_shared<PendingCall>();
    if (!core_->add_pending(pending)) return refuse(res, 503, kQuitting);
    // Runs on the main loop, which runs only inside run(), so the bridge is alive.
    const bool queued = core_->post([this, call = std::move(call), pending]() mutable {
      try {
        bridge_->router().handle(std::move(call), [pending](IpcResult a) { pending->settle(std::move(a)); });
      } catch (const std::exception& e) {
        utils::log_line(std::string("[Shell] IPC call failed: ") + e.what());
        pending->settle(std::unexpected(std::string("internal error")));
      }
    });
    if (!queued) pending->abandon();
    std::optional<IpcResult> a = pending->wait();
    core_->remove_pending(pending);
    if (!a) return refuse(res, 503, kQuitting);
    const Json out = *a ? Json{{"ok", true}, {"value", std::move(**a)}} : Json{{"ok", false}, {"error", a->error()}};
    res.set_content(to_json_text(out), "application/json");
  }

  void on_events(const Door& d, const httplib::Request&, httplib::Response& res) {
    auto sub = std::make_shared<Subscriber>();
    if (!core_->subscribe(d.label, sub)) return refuse(res, 503, kQuitting);
    res.set_header("Cache-Control", "no-store");
    std::weak_ptr<Core> core = core_;
    res.set_chunked_content_provider(
        "text/event-stream",
        [sub](std::size_t, httplib::DataSink& sink) {
          try {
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
          } catch (const std::exception& e) {
            utils::log_line(std::string("[Shell] Event stream failed: ") + e.what());
            return false;
          }
        },
        [core, sub, label = d.label](bool) {
          if (auto c = core.lock()) c->unsubscribe(label, sub);
        });
  }

  std::shared_ptr<const config::AppContext> context_;
  SetupStep setup_;
  LoopbackOptions options_;
  std::shared_ptr<Core> core_;
  std::unique_ptr<BridgeCore> bridge_;
  config::DecodedAssets decoded_;  // the decoded files that answers hold now; outlives the doors
  AssetTypes types_;
  std::vector<std::unique_ptr<Door>> doors_;  // the main window's first

  mutable std::mutex mutex_;
  std::map<std::string, std::function<void(const WindowEvent&)>> window_handlers_;
  std::map<std::string, TraySpec> trays_;
  std::map<std::string, std::optional<std::string>> themes_;
  std::map<std::string, PixelSize> sizes_;
};

}  // namespace

utils::Result<std::unique_ptr<RunnableShell>> LoopbackShellBuilder::build(
    std::shared_ptr<const config::AppContext> context) {
  try {
    return std::make_unique<LoopbackShell>(std::move(context), plugins_, setup_, invoke_, options_);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace palox::shell
