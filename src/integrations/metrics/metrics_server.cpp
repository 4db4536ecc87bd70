#include "integrations/metrics/metrics_server.h"

#include <cerrno>
#include <cctype>
#include <cstring>
#include <utility>

#include "integrations/metrics/metrics_text.h"
#include "shell/loopback/door_server.h"
#include "utils/log.h"

namespace palox::metrics {

namespace {

// A scrape is one small request; a client that does not send it whole at once is dropped soon.
// A kept connection holds one of the few threads while it waits for the next scrape, so only two
// are kept at once (Prometheus keeps its own: a scrape on it costs a fraction of a new
// connection's CPU) and the rest are closed after their answer, so that idle connections cannot
// keep a scrape out. Threads are kept too: starting one per scrape (its stack, its heap arena)
// cost more CPU than the scrape's answer.
constexpr shell::DoorLimits kLimits{.request_deadline = std::chrono::seconds(5),
                                    .keep_alive = std::chrono::seconds(20),  // beyond the usual 15 s scrape interval
                                    .write_timeout = std::chrono::seconds(10),
                                    .max_body = 0,
                                    .strangers = 4096,
                                    .file_threads = 1,
                                    .stranger_threads = 8,
                                    .stranger_spares = 2,
                                    .kept_strangers = 2,
                                    .whole_answers = true};

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// What a plain scrape's head asks; none when it is anything else (another path or method,
// HTTP/1.0, a header said twice or not plainly written), which goes cpp-httplib's way. A body it
// announces is never read: the door ends the connection after the answer (and no "100 Continue"
// asks for the body first).
struct Scrape {
  bool head_only = false;
  bool closes = false;
  std::string_view accept, authorization;
};

std::optional<Scrape> plain_scrape(std::string_view head) {
  Scrape s;
  std::size_t at = head.find("\r\n");
  const std::string_view line = head.substr(0, at);
  if (line == "GET /metrics HTTP/1.1") s.head_only = false;
  else if (line == "HEAD /metrics HTTP/1.1") s.head_only = true;
  else return std::nullopt;
  bool accept = false, authorization = false, connection = false, length = false, coding = false, expect = false;
  for (at += 2; at < head.size();) {
    const std::size_t end = head.find("\r\n", at);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view field = head.substr(at, end - at);
    at = end + 2;
    if (field.empty()) break;  // the blank line
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view name = field.substr(0, colon);
    for (const char c : name)
      if (!token_char(c)) return std::nullopt;
    std::string_view value = field.substr(colon + 1);
    for (const char c : value)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return std::nullopt;
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    const auto once = [](bool& seen) { return !std::exchange(seen, true); };
    if (same_letters(name, "Content-Length")) {
      if (!once(length)) return std::nullopt;
    } else if (same_letters(name, "Transfer-Encoding")) {
      if (!once(coding)) return std::nullopt;
    } else if (same_letters(name, "Expect")) {
      if (!once(expect)) return std::nullopt;
    } else if (same_letters(name, "Accept")) {
      if (!once(accept)) return std::nullopt;
      s.accept = value;
    } else if (same_letters(name, "Authorization")) {
      if (!once(authorization)) return std::nullopt;
      s.authorization = value;
    } else if (same_letters(name, "Connection")) {
      if (!once(connection)) return std::nullopt;
      s.closes = same_letters(value, "close");
    }
  }
  return s;
}

const std::string kKeptHeader =
    "\r\nKeep-Alive: timeout=" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kLimits.keep_alive).count()) +
    "\r\n\r\n";

void refuse(httplib::Response& res, int status, const char* text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
  res.set_header("Connection", "close");
}

}  // namespace

struct MetricsServer::Shared {
  mutable std::mutex mutex;
  std::optional<std::string> token;
  std::function<std::shared_ptr<const collector::PollSnapshot>()> snapshot;

  std::optional<std::string> current_token() const {
    std::lock_guard lock(mutex);
    return token;
  }

  // The text of the current snapshot in a format, made once per poll however often it is asked.
  std::shared_ptr<const std::string> text(TextFormat format) {
    auto now = snapshot();
    const auto slot = static_cast<std::size_t>(format);
    std::lock_guard lock(text_mutex);
    if (texts[slot].of.lock() != now || !texts[slot].text) {
      texts[slot].of = now;
      texts[slot].text = std::make_shared<const std::string>(metrics_text(*now, format));
    }
    return texts[slot].text;
  }

  std::mutex text_mutex;
  struct Made {
    // Not kept alive: an old snapshot is freed by the collector that replaced it, where it is
    // fresh in the cache, not by the next scrape.
    std::weak_ptr<const collector::PollSnapshot> of;
    std::shared_ptr<const std::string> text;
  };
  Made texts[2];
};

bool bearer_matches(std::string_view header, std::string_view token) {
  constexpr std::string_view kScheme = "bearer ";
  if (header.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(header[i])) != kScheme[i]) return false;
  const std::string_view given = header.substr(kScheme.size());
  // Every byte is compared whatever the others hold; only the length shows.
  unsigned char differ = given.size() == token.size() ? 0 : 1;
  for (std::size_t i = 0; i < given.size(); ++i)
    differ |= static_cast<unsigned char>(given[i] ^ (i < token.size() ? token[i] : 0));
  return differ == 0 && !token.empty();
}

MetricsServer::MetricsServer() : shared_(std::make_shared<Shared>()) {}

MetricsServer::~MetricsServer() { stop(); }

bool MetricsServer::running() const { return server_ != nullptr; }

void MetricsServer::set_token(std::optional<std::string> token) {
  std::lock_guard lock(shared_->mutex);
  shared_->token = std::move(token);
}

utils::Result<std::uint16_t> MetricsServer::start(ServerStart start) {
  stop();
  {
    std::lock_guard lock(shared_->mutex);
    shared_->token = std::move(start.token);
    shared_->snapshot = std::move(start.snapshot);
  }
  if (const int error = try_bind(start.address); error != 0)
    return std::unexpected(std::string(problem_code(listen_problem(error))) + ": " + std::strerror(error));
  std::weak_ptr<Shared> weak = shared_;
  shell::DoorHooks hooks{
      // Decided from the head alone: nothing else is read from a refused request.
      .admit =
          [weak](const httplib::Request& req, httplib::Response& res) {
            auto shared = weak.lock();
            if (!shared) return false;
            if (req.path != "/metrics" || (req.method != "GET" && req.method != "HEAD")) {
              refuse(res, 404, "Not found\n");
              return false;
            }
            if (auto token = shared->current_token(); token && !bearer_matches(req.get_header_value("Authorization"), *token)) {
              refuse(res, 401, "A bearer token is needed\n");
              res.set_header("WWW-Authenticate", "Bearer realm=\"palox\"");
              return false;
            }
            return true;
          },
      .error_body = [](httplib::Response& res) { res.set_content("HTTP " + std::to_string(res.status) + "\n", "text/plain"); },
      .began = {},
      .ended = {},
      .classify = [](std::string_view) { return shell::HeadKind::stranger; },
      // A plain scrape with its token (or none asked) is answered from the text of the last poll
      // as it stands, in one send, without parsing the head into a request.
      .quick = [weak](std::string_view head, bool last) -> std::optional<shell::QuickAnswer> {
        auto shared = weak.lock();
        const auto scrape = plain_scrape(head);
        if (!shared || !scrape || !shared->snapshot) return std::nullopt;
        if (auto token = shared->current_token(); token && !bearer_matches(scrape->authorization, *token))
          return std::nullopt;
        const TextFormat format = format_for_accept(scrape->accept);
        shell::QuickAnswer answer;
        auto text = shared->text(format);
        answer.closes = last || scrape->closes;
        answer.head = "HTTP/1.1 200 OK\r\nContent-Type: ";
        answer.head += content_type(format);
        answer.head += "\r\nContent-Length: " + std::to_string(text->size());
        answer.head += answer.closes ? "\r\nConnection: close\r\n\r\n" : kKeptHeader;
        if (!scrape->head_only) answer.body = std::move(text);
        return answer;
      },
  };
  auto server = std::make_unique<shell::DoorServer>(std::move(hooks), kLimits);
  server->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      utils::log_line(std::string("[Metrics] A scrape failed: ") + e.what());
    } catch (...) {
      utils::log_line("[Metrics] A scrape failed");
    }
    refuse(res, 500, "Internal error\n");
  });
  server->Get("/metrics", [weak](const httplib::Request& req, httplib::Response& res) {
    auto shared = weak.lock();
    if (!shared || !shared->snapshot) return refuse(res, 503, "Not ready\n");
    const TextFormat format = format_for_accept(req.get_header_value("Accept"));
    const auto text = shared->text(format);
    res.set_content(*text, std::string(content_type(format)));
  });
  int port = start.address.port;
  if (port == 0) port = server->bind_to_any_port(start.address.host);
  else if (!server->bind_to_port(start.address.host, port)) port = -1;
  if (port <= 0) {
    const int error = errno;
    return std::unexpected(std::string(problem_code(listen_problem(error))) + ": " + std::strerror(error));
  }
  if (!server->widen_backlog()) utils::log_line("[Metrics] Cannot widen the listen backlog");
  (void)server->defer_accept();
  server_ = std::move(server);
  thread_ = std::thread([server = server_.get()] {
    try {
      if (!server->listen_after_bind()) utils::log_line("[Metrics] The endpoint's server ended with an error");
    } catch (const std::exception& e) {
      utils::log_line(std::string("[Metrics] The endpoint's server failed: ") + e.what());
    }
  });
  // Until the server runs, a stop would not reach its accept: it is waited for here.
  for (int i = 0; i < 2000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return static_cast<std::uint16_t>(port);
}

void MetricsServer::stop() {
  if (!server_) return;
  server_->stop();
  server_->shut_connections();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

}  // namespace palox::metrics
