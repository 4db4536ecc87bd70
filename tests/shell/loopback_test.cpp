// The loopback shell over real HTTP on 127.0.0.1: each window's page, origin and token, the
// answers to hostile bodies, and a prompt quit with idle connections and open streams.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <brotli/encode.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <regex>
#include <thread>

#include "config/access_table.h"
#include "config/app_context.h"
#include "shell/loopback/loopback_shell.h"
#include "support/brotli_text.h"

namespace palox::shell {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kMainPage =
    "<!DOCTYPE html><html><!-- <head> --><head lang=\"en\"><title>Main</title></head>"
    "<body><header>top</header></body></html>";
constexpr std::string_view kGlancePage = "<!doctype html><html><head><title>Glance</title></head><body></body></html>";
constexpr std::string_view kFragment = "<section class=\"live\">\n  <header class=\"live-header\">x</header>\n</section>";

using test_support::brotli;

// A small asset table: both pages, a template fragment, a script and a file far larger than a
// socket's buffers.
struct Assets {
  std::vector<std::string> keys = {"/index.html", "/glance.html", "/templates/views/live.html", "/js/a.js",
                                   "/big.txt"};
  const std::string big = std::string(8u << 20, 'x');  // more than a loopback socket's buffers hold (4 MiB)
  std::vector<std::vector<std::uint8_t>> blobs;
  std::vector<config::AssetEntry> entries;
  std::vector<config::Displacement> displacements;
  config::AssetTable table;

  Assets() {
    const std::map<std::string, std::string_view> text = {{"/index.html", kMainPage},
                                                          {"/glance.html", kGlancePage},
                                                          {"/templates/views/live.html", kFragment},
                                                          {"/js/a.js", "export const a = 1;"},
                                                          {"/big.txt", big}};
    auto keyed = config::find_perfect_hash(keys, config::kAssetHashKey);
    if (!keyed) throw std::runtime_error("no perfect hash");
    displacements = keyed->hash.displacements;
    blobs.resize(keys.size());
    entries.resize(keys.size());
    for (std::size_t slot = 0; slot < keys.size(); ++slot) {
      const std::string& k = keys[keyed->hash.order[slot]];
      blobs[slot] = brotli(text.at(k));
      entries[slot] = {k, std::span<const std::uint8_t>(blobs[slot])};
    }
    table.hash_key = keyed->hash_key;
    table.displacements = displacements;
    table.entries = entries;
  }
};

struct Door {
  int port = 0;
  std::string origin, ticket, cookie, token;
  std::string set_cookie;  // the Set-Cookie that the ticket bought
};

// The shell running on a thread of its own, with a command handler that knows a few names.
class Running {
 public:
  Running() {
    static const Assets assets;
    auto ctx = std::make_shared<config::AppContext>();
    ctx->config.product_name = "Palox Test";
    ctx->config.identifier = "uk.example.loopback-test";
    ctx->config.version = "1.0.14";
    ctx->config.windows = {config::WindowConfig{}};
    ctx->access = config::build_access_table();
    ctx->assets = assets.table;

    LoopbackOptions options;
    options.announce = [this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
      ready_.notify_all();
    };
    LoopbackShellBuilder builder(std::move(options));
    builder.set_invoke_handler([this](IpcRequest r) { answer(std::move(r)); });
    auto shell = builder.build(ctx);
    if (!shell) throw std::runtime_error(shell.error());
    shell_ = std::move(*shell);
    thread_ = std::thread([this] { code_ = shell_->run(); });
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, 10s, [this] { return lines_.size() == 2; })) throw std::runtime_error("no addresses");
    main = door(lines_[0]);
    glance = door(lines_[1]);
    lock.unlock();
    main.cookie = cookie_bought(main, "/index.html");
    glance.cookie = cookie_bought(glance, "/glance.html");
    main.token = token_in(body_of(get(main, "/index.html", main.cookie)));
    glance.token = token_in(body_of(get(glance, "/glance.html", glance.cookie)));
  }
  ~Running() {
    stop();
    std::lock_guard lock(mutex_);
    for (auto& r : never_answered_) r(Json(nullptr));
  }

  // Ends the event loop; returns how long run() took to return.
  std::chrono::milliseconds stop() {
    const auto start = std::chrono::steady_clock::now();
    if (thread_.joinable()) {
      shell_->request_exit(0);
      thread_.join();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }

  static httplib::Result get(const Door& d, const std::string& path, const std::string& cookie,
                             httplib::Headers extra = {}) {
    httplib::Client c("127.0.0.1", d.port);
    if (!cookie.empty()) extra.emplace("Cookie", cookie);
    return c.Get(path, extra);
  }
  // An IPC post as the bridge sends it, with the origin and token given.
  static httplib::Result post(const Door& d, const std::string& origin, const std::string& token,
                              const std::string& body) {
    httplib::Client c("127.0.0.1", d.port);
    c.set_read_timeout(30, 0);
    return c.Post("/__palox__/ipc", httplib::Headers{{"Origin", origin}, {"X-Palox-Token", token}}, body,
                  "application/json");
  }
  static Json call(const Door& d, const std::string& cmd, Json args = Json::object()) {
    auto r = post(d, d.origin, d.token, Json{{"id", 1}, {"cmd", cmd}, {"args", std::move(args)}}.dump());
    if (!r) return Json{{"transport", "failed"}};
    return Json::parse(r->body, nullptr, false);
  }

  // True once a "never_answers" call has reached the command handler.
  bool wait_for_unanswered_call() {
    std::unique_lock lock(mutex_);
    return ready_.wait_for(lock, 10s, [this] { return !never_answered_.empty(); });
  }

  Door main, glance;
  std::unique_ptr<RunnableShell> shell_;

 private:
  void answer(IpcRequest r) {
    if (r.command == "is_autostart_launch") return r.resolve(Json(false));
    if (r.command == "get_glance_snapshot") return r.resolve(Json{{"state", "online"}});
    if (r.command == "echo") return r.resolve(r.payload);
    if (r.command == "throws") throw std::runtime_error("command body failed");
    if (r.command == "never_answers") {
      std::lock_guard lock(mutex_);
      never_answered_.push_back(std::move(r.resolve));
      ready_.notify_all();
      return;
    }
    r.resolve(std::unexpected("Command " + r.command + " not found"));
  }

  static Door door(const std::string& line) {
    static const std::regex address(R"((http://127\.0\.0\.1:(\d+))/\S+\?token=([0-9a-f]{32}))");
    std::smatch m;
    if (!std::regex_search(line, m, address)) throw std::runtime_error("no address in " + line);
    Door d;
    d.origin = m[1];
    d.port = std::stoi(m[2]);
    d.ticket = m[3];
    return d;
  }
  // The printed ticket exchanged, once, for the window's cookie ("name=value").
  static std::string cookie_bought(Door& d, const std::string& page) {
    auto r = get(d, page + "?token=" + d.ticket, "");
    if (!r || r->status != 303) throw std::runtime_error("the ticket bought no cookie");
    d.set_cookie = r->get_header_value("Set-Cookie");
    return d.set_cookie.substr(0, d.set_cookie.find(';'));
  }
  static std::string body_of(const httplib::Result& r) { return r ? r->body : ""; }
  static std::string token_in(const std::string& html) {
    static const std::regex token(R"re("token":"([0-9a-f]+)")re");
    std::smatch m;
    return std::regex_search(html, m, token) ? std::string(m[1]) : "";
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::string> lines_;
  std::vector<std::function<void(IpcResult)>> never_answered_;
  std::thread thread_;
  int code_ = -1;
};

std::size_t count(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(LoopbackShell, EachWindowHasItsOwnOriginPageAndToken) {
  Running s;
  ASSERT_EQ(s.main.token.size(), 32u);
  ASSERT_EQ(s.glance.token.size(), 32u);
  EXPECT_NE(s.main.token, s.glance.token);
  EXPECT_NE(s.main.origin, s.glance.origin);

  // The ticket bought the window's cookie, whose value is not the ticket; it buys nothing
  // again, though the browser holding the cookie may open the address once more.
  EXPECT_EQ(s.main.set_cookie, s.main.cookie + "; HttpOnly; SameSite=Strict; Path=/");
  EXPECT_TRUE(s.main.cookie.starts_with("palox_main=")) << s.main.cookie;
  EXPECT_EQ(s.main.cookie.find(s.main.ticket), std::string::npos);
  EXPECT_EQ(Running::get(s.main, "/index.html?token=" + s.main.ticket, "")->status, 403);
  auto again = Running::get(s.main, "/index.html?token=" + s.main.ticket, s.main.cookie);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 303);
  EXPECT_EQ(again->get_header_value("Location"), "/index.html");
  EXPECT_FALSE(again->has_header("Set-Cookie"));
  EXPECT_EQ(Running::get(s.main, "/index.html", "palox_main=" + s.main.ticket)->status, 403);
  EXPECT_EQ(Running::get(s.main, "/index.html?token=" + s.glance.ticket, "")->status, 403);

  // The bridge goes once into the real <head>, past a commented one, and not into <header>.
  for (const std::string path : {"/index.html", "/"}) {
    auto page = Running::get(s.main, path, s.main.cookie);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(count(page->body, "<script>"), 1u) << path;
    EXPECT_EQ(page->body.find("<!DOCTYPE html><html><!-- <head> --><head lang=\"en\"><script>window.__PALOX_INIT__"), 0u);
    EXPECT_NE(page->body.find("\"label\":\"main\""), std::string::npos);
    EXPECT_NE(page->body.find("</script><title>Main</title></head><body><header>top</header>"), std::string::npos);
  }

  struct Case {
    const Door* door;
    std::string path, cookie;
    httplib::Headers headers;
    int status;
    std::string body;  // exact when set
  };
  const Case cases[] = {
      {&s.main, "/templates/views/live.html", s.main.cookie, {}, 200, std::string(kFragment)},
      {&s.main, "/js/a.js", s.main.cookie, {}, 200, "export const a = 1;"},
      {&s.main, "/nope.html", s.main.cookie, {}, 404, "asset not found: nope.html"},
      {&s.main, "/glance.html", s.main.cookie, {}, 404, "glance.html is not a page of window main"},
      {&s.glance, "/index.html", s.glance.cookie, {}, 404, "index.html is not a page of window glance"},
      {&s.glance, "/templates/views/live.html", s.glance.cookie, {}, 200, std::string(kFragment)},
      {&s.main, "/index.html", "", {}, 403, ""},
      {&s.glance, "/glance.html", s.main.cookie, {}, 403, ""},
      // Another window's page (another port, the same site) is refused even with the cookie.
      {&s.main, "/index.html", s.main.cookie, {{"Sec-Fetch-Site", "same-site"}}, 403, ""},
      {&s.main, "/js/a.js", s.main.cookie, {{"Sec-Fetch-Site", "cross-site"}}, 403, ""},
      {&s.main, "/js/a.js", s.main.cookie, {{"Sec-Fetch-Site", "same-origin"}}, 200, "export const a = 1;"},
  };
  for (const auto& c : cases) {
    auto r = Running::get(*c.door, c.path, c.cookie, c.headers);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.door->origin << c.path;
    if (!c.body.empty()) {
      EXPECT_EQ(r->body, c.body) << c.path;
    }
    EXPECT_EQ(r->body.find(s.main.token), std::string::npos) << c.path;
    EXPECT_EQ(r->body.find(s.glance.token), std::string::npos) << c.path;
  }
  auto glance = Running::get(s.glance, "/glance.html", s.glance.cookie);
  EXPECT_NE(glance->body.find("<head><script>window.__PALOX_INIT__"), std::string::npos);
  EXPECT_NE(glance->body.find("\"label\":\"glance\""), std::string::npos);
  EXPECT_EQ(glance->get_header_value("Cross-Origin-Resource-Policy"), "same-origin");
}

// The table holds every file Brotli-compressed: a client that accepts "br" gets those bytes as
// they are, any other the decoded file, and nothing is compressed again per answer.
TEST(LoopbackShell, AnAssetIsAnsweredWithItsStoredStreamOrDecodedNeverCompressedAgain) {
  Running s;
  const std::string script = "export const a = 1;";
  const auto stored = brotli(script);
  struct Case {
    std::string accept;
    bool brotli;
  };
  const Case cases[] = {{"br", true},          {"gzip, deflate, br, zstd", true}, {"gzip;q=1.0, br;q=0.5", true},
                        {"gzip, deflate", false}, {"br;q=0", false},             {"", false}};
  for (const auto& c : cases) {
    httplib::Client client("127.0.0.1", s.main.port);
    client.set_decompress(false);
    auto r = client.Get("/js/a.js", {{"Cookie", s.main.cookie}, {"Accept-Encoding", c.accept}});
    ASSERT_TRUE(r) << c.accept;
    EXPECT_EQ(r->status, 200) << c.accept;
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/javascript") << c.accept;
    EXPECT_EQ(r->get_header_value("Vary"), "Accept-Encoding") << c.accept;
    if (c.brotli) {
      EXPECT_EQ(r->get_header_value("Content-Encoding"), "br") << c.accept;
      EXPECT_EQ(r->body, std::string(stored.begin(), stored.end())) << c.accept;
    } else {
      EXPECT_FALSE(r->has_header("Content-Encoding")) << c.accept;
      EXPECT_EQ(r->body, script) << c.accept;
    }
  }
  // The window's own page carries the bridge, so it is decoded and sent as it is.
  httplib::Client client("127.0.0.1", s.main.port);
  client.set_decompress(false);
  auto page = client.Get("/index.html", {{"Cookie", s.main.cookie}, {"Accept-Encoding", "gzip, br"}});
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->has_header("Content-Encoding"));
  EXPECT_EQ(count(page->body, "<script>window.__PALOX_INIT__"), 1u);
}

TEST(LoopbackShell, ACallRunsAsTheWindowOfItsTokenOnlyFromThatWindowsOrigin) {
  Running s;
  const std::string own = R"({"id":1,"cmd":"is_autostart_launch","args":{}})";
  struct Case {
    const Door* door;
    std::string origin, token, cmd;
    int status;
    std::string answer;
  };
  const Case cases[] = {
      {&s.main, s.main.origin, s.main.token, "is_autostart_launch", 200, R"({"ok":true,"value":false})"},
      {&s.glance, s.glance.origin, s.glance.token, "get_glance_snapshot", 200, R"({"ok":true,"value":{"state":"online"}})"},
      {&s.glance, s.glance.origin, s.glance.token, "is_autostart_launch", 200,
       R"({"error":"Command is_autostart_launch not allowed by ACL","ok":false})"},
      {&s.glance, s.glance.origin, s.glance.token, "set_minimise_to_tray", 200,
       R"({"error":"Command set_minimise_to_tray not allowed by ACL","ok":false})"},
      {&s.main, s.glance.origin, s.main.token, "is_autostart_launch", 403, R"({"error":"forbidden origin","ok":false})"},
      {&s.main, s.main.origin, s.glance.token, "is_autostart_launch", 403, R"({"error":"forbidden","ok":false})"},
      {&s.glance, s.glance.origin, s.main.token, "is_autostart_launch", 403, R"({"error":"forbidden","ok":false})"},
      {&s.glance, s.main.origin, s.main.token, "is_autostart_launch", 403, R"({"error":"forbidden origin","ok":false})"},
  };
  for (const auto& c : cases) {
    auto r = Running::post(*c.door, c.origin, c.token, Json{{"id", 1}, {"cmd", c.cmd}, {"args", Json::object()}}.dump());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.cmd << " at " << c.door->origin << " from " << c.origin;
    EXPECT_EQ(nlohmann::json::parse(r->body), nlohmann::json::parse(c.answer)) << c.cmd << " at " << c.door->origin;
  }
  // Event streams take their own window's token only.
  EXPECT_EQ(Running::get(s.main, "/__palox__/events?w=" + s.glance.token, "")->status, 403);
  EXPECT_EQ(Running::get(s.glance, "/__palox__/events?w=" + s.main.token, "")->status, 403);
}

// A call of "echo" whose `args` object nests `levels` deep (the object itself is level 1).
std::string nested_args(std::size_t levels) {
  return R"({"id":1,"cmd":"echo","args":{"v":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}}";
}

TEST(LoopbackShell, HostileBodiesAnswerAClearErrorAndTheShellLives) {
  Running s;
  const std::string deep = "invalid args: arguments nested deeper than 64 levels";
  struct Case {
    std::string name, body;
    int status;
    Json answer;
  };
  const Case cases[] = {
      {"100,000 levels", nested_args(100000), 400, {{"ok", false}, {"error", deep}}},
      {"65 levels", nested_args(65), 400, {{"ok", false}, {"error", deep}}},
      {"64 levels", nested_args(64), 200, {{"ok", true}, {"value", Json::parse(nested_args(64))["args"]}}},
      {"not JSON", "{\"cmd\":", 400, {{"ok", false}, {"error", "bad request"}}},
      {"a number for a name", R"({"cmd":7})", 400, {{"ok", false}, {"error", "bad request"}}},
      {"a failing command", R"({"cmd":"throws"})", 200, {{"ok", false}, {"error", "internal error"}}},
      {"an unknown command", R"({"cmd":"no_such_command"})", 200,
       {{"ok", false}, {"error", "Command no_such_command not found"}}},
  };
  for (const auto& c : cases) {
    auto r = Running::post(s.main, s.main.origin, s.main.token, c.body);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name;
    EXPECT_EQ(Json::parse(r->body, nullptr, false), c.answer) << c.name;
    EXPECT_EQ(Running::call(s.main, "is_autostart_launch"), (Json{{"ok", true}, {"value", false}})) << c.name;
  }
}

// A TCP connection that sends nothing, as a browser's preconnect does.
int silent_connection(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "cannot connect";
  return fd;
}

// What came back on a connection of our own, read until the server closed it (or 10 s passed).
struct RawAnswer {
  std::string text;
  bool closed = false;
  int status() const { return text.size() > 12 && text.starts_with("HTTP/1.1 ") ? std::stoi(text.substr(9, 3)) : 0; }
  bool says_close() const { return text.find("\r\nConnection: close\r\n") != std::string::npos; }
  Json body() const {
    const auto at = text.find("\r\n\r\n");
    return at == std::string::npos ? Json() : Json::parse(text.substr(at + 4), nullptr, false);
  }
};

RawAnswer read_until_closed(int fd) {
  timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  RawAnswer a;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      a.closed = n == 0 || errno == ECONNRESET;
      return a;
    }
    a.text.append(buf, static_cast<std::size_t>(n));
  }
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string head(const std::string& request_line, const std::vector<std::string>& headers) {
  std::string h = request_line + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& x : headers) h += x + "\r\n";
  return h + "\r\n";
}

TEST(LoopbackShell, ARequestIsDecidedFromItsHeadAndAnErrorAnswerClosesTheConnection) {
  Running s;
  const std::string origin = "Origin: " + s.main.origin;
  const std::string token = "X-Palox-Token: " + s.main.token;
  const std::string huge = "Content-Length: " + std::to_string(50u << 20);
  struct Case {
    std::string name, request;  // only the head, unless a body is named
    int status;
    Json answer;
  };
  const Json forbidden{{"ok", false}, {"error", "forbidden"}};
  const Case cases[] = {
      // Refused from the head: the 50 MB the head announces are never sent, nor waited for.
      {"no origin", head("POST /__palox__/ipc", {token, huge}), 403, {{"ok", false}, {"error", "forbidden origin"}}},
      {"no token", head("POST /__palox__/ipc", {origin, huge}), 403, forbidden},
      {"the glance window's token", head("POST /__palox__/ipc", {origin, "X-Palox-Token: " + s.glance.token, huge}), 403,
       forbidden},
      {"a stranger who asks leave to send", head("POST /__palox__/ipc", {origin, huge, "Expect: 100-continue"}), 403,
       forbidden},
      {"a body chunk by chunk", head("POST /__palox__/ipc", {origin, "Transfer-Encoding: chunked"}), 403, forbidden},
      {"a file without the cookie", head("GET /js/a.js", {huge}), 403, forbidden},
      {"a wrong ticket", head("GET /index.html?token=" + s.glance.ticket, {}), 403, forbidden},
      {"the spent ticket", head("GET /index.html?token=" + s.main.ticket, {huge}), 403,
       {{"ok", false}, {"error", "ticket already used"}}},
      {"another method", head("PUT /__palox__/ipc", {origin, token, huge}), 404, {{"ok", false}, {"error", "HTTP 404"}}},
      {"a post elsewhere", head("POST /index.html", {"Cookie: " + s.main.cookie, huge}), 404,
       {{"ok", false}, {"error", "HTTP 404"}}},
      // Admitted, then answered with an error: the connection closes too. A body over the limit is
      // refused from its head while it is still coming, as a browser reads the answer; a client
      // that reads only once it has sent 64 MiB may lose the answer to the reset of the close.
      {"over 64 MiB", head("POST /__palox__/ipc", {origin, token, "Content-Length: " + std::to_string((64u << 20) + 1)}) +
           R"({"cmd":"echo","args":")" + std::string(16u << 10, 'x'),
       413, {{"ok", false}, {"error", "request too large"}}},
      {"not JSON", head("POST /__palox__/ipc", {origin, token, "Content-Length: 7"}) + "{\"cmd\":", 400,
       {{"ok", false}, {"error", "bad request"}}},
      {"a request line that is not HTTP", "BREW /pot HTTP/1.1\r\n\r\n", 400,
       {{"ok", false}, {"error", "HTTP 400"}}},
  };
  for (const auto& c : cases) {
    const int fd = silent_connection(s.main.port);
    ASSERT_TRUE(send_all(fd, c.request)) << c.name;
    const RawAnswer a = read_until_closed(fd);
    ::close(fd);
    EXPECT_TRUE(a.closed) << c.name;
    EXPECT_EQ(a.status(), c.status) << c.name << ": " << a.text.substr(0, 200);
    EXPECT_TRUE(a.says_close()) << c.name;
    EXPECT_EQ(a.body(), c.answer) << c.name;
    EXPECT_EQ(a.text.find("100 Continue"), std::string::npos) << c.name;
  }
  // The page may send its body after leave, and then keeps its connection.
  const int fd = silent_connection(s.main.port);
  const std::string body = R"({"cmd":"echo","args":{"a":1}})";
  ASSERT_TRUE(send_all(fd, head("POST /__palox__/ipc", {origin, token, "Expect: 100-continue",
                                                         "Content-Length: " + std::to_string(body.size())})));
  char buf[256];
  const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(std::string(buf, static_cast<std::size_t>(n)).starts_with("HTTP/1.1 100 Continue\r\n"));
  ASSERT_TRUE(send_all(fd, body));
  ::shutdown(fd, SHUT_WR);
  const RawAnswer a = read_until_closed(fd);
  ::close(fd);
  EXPECT_EQ(a.status(), 200) << a.text;
  EXPECT_FALSE(a.says_close());
  EXPECT_EQ(a.body(), (Json{{"ok", true}, {"value", {{"a", 1}}}}));
}

// Connections are handed over once their first bytes are in: one that stays silent longer than
// that wait is still taken in and served when it speaks.
TEST(LoopbackShell, AConnectionSilentAtFirstIsServedWhenItSpeaks) {
  Running s;
  const int fd = silent_connection(s.main.port);
  std::this_thread::sleep_for(1500ms);
  const std::string body = R"({"cmd":"echo","args":{"late":true}})";
  ASSERT_TRUE(send_all(fd, head("POST /__palox__/ipc", {"Origin: " + s.main.origin, "X-Palox-Token: " + s.main.token,
                                                         "Content-Length: " + std::to_string(body.size())}) +
                               body));
  ::shutdown(fd, SHUT_WR);
  const RawAnswer a = read_until_closed(fd);
  ::close(fd);
  EXPECT_EQ(a.status(), 200) << a.text;
  EXPECT_EQ(a.body(), (Json{{"ok", true}, {"value", {{"late", true}}}}));
}

TEST(LoopbackShell, AHeadThatTricklesInAndAWaveOfHalfSentOnesAreCutOffAtTheirDeadline) {
  Running s;
  // Half-sent heads that all fall due at once, more than the server cuts in one go.
  std::vector<int> wave;
  for (int i = 0; i < 100; ++i) {
    wave.push_back(silent_connection(s.main.port));
    ASSERT_TRUE(send_all(wave.back(), "POST /__palox__/ipc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Le"));
  }
  const int fd = silent_connection(s.main.port);
  const std::string request = head("GET /index.html", {"Cookie: " + s.main.cookie, "X-Padding: " + std::string(200, 'p')});
  // One byte every 100 ms would take 20 s, each wait far below any per-read time-out.
  std::size_t sent = 0;
  bool cut = false;
  for (; sent < request.size() && !cut; ++sent) {
    if (!send_all(fd, std::string_view(request).substr(sent, 1))) break;
    std::this_thread::sleep_for(100ms);
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    cut = n > 0 || n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }
  const RawAnswer a = read_until_closed(fd);
  ::close(fd);
  EXPECT_LT(sent, request.size()) << "the whole head went in, byte by byte";
  EXPECT_TRUE(a.closed);
  EXPECT_EQ(a.status(), 400);
  EXPECT_EQ(Running::call(s.main, "is_autostart_launch"), (Json{{"ok", true}, {"value", false}}));
  int refused = 0;
  for (int w : wave) {
    const RawAnswer r = read_until_closed(w);
    refused += r.closed && r.status() == 400;
    ::close(w);
  }
  EXPECT_EQ(refused, 100) << "half-sent heads answered 400 and closed";
}

// Whether the server still holds a connection of ours open.
bool still_open(int fd) {
  char byte;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

TEST(LoopbackShell, StrangersBeyondTheirSlotsDoNotKeepThePageWaiting) {
  Running s;
  // More half-sent requests than strangers may hold threads (512), as one other local process could open.
  std::vector<int> hostile;
  for (int i = 0; i < 600; ++i) {
    hostile.push_back(silent_connection(s.main.port));
    ASSERT_TRUE(send_all(hostile.back(), "POST /__palox__/ipc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Le"));
  }
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(Running::call(s.main, "is_autostart_launch"), (Json{{"ok", true}, {"value", false}})) << i;
  // Answered while most of them stand: the calls did not wait for their deadline to clear them.
  const auto open = std::ranges::count_if(hostile, still_open);
  EXPECT_GE(open, 400) << "of 600";
  for (int fd : hostile) ::close(fd);
}

TEST(LoopbackShell, FilesNeverReadHoldFileThreadsOnlyAndFreeThemWhenClosed) {
  Running s;
  // More connections with the cookie than there are file threads (32), each asking for a file
  // far larger than its socket's buffers and reading none of it.
  std::vector<int> unread;
  for (int i = 0; i < 40; ++i) {
    unread.push_back(silent_connection(s.main.port));
    ASSERT_TRUE(send_all(unread.back(), head("GET /big.txt", {"Cookie: " + s.main.cookie, "Accept-Encoding: identity"})));
  }
  // The page's calls do not wait behind them.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(Running::call(s.main, "is_autostart_launch"), (Json{{"ok", true}, {"value", false}})) << i;
  for (int fd : unread) ::close(fd);
  // Closed, they give their threads back: the page's files are answered again.
  httplib::Client c("127.0.0.1", s.main.port);
  c.set_read_timeout(30, 0);
  auto r = c.Get("/js/a.js", {{"Cookie", s.main.cookie}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "export const a = 1;");
}

TEST(LoopbackShell, QuitEndsIdleConnectionsEventStreamsAndWaitingCallsAtOnce) {
  Running s;
  ASSERT_EQ(Running::call(s.main, "plugin:event|listen", {{"event", "test:tick"}, {"target", {{"kind", "Any"}}}})["ok"], true);

  // An idle keep-alive connection after one answer, and one that never sent a request.
  httplib::Client idle("127.0.0.1", s.main.port);
  idle.set_keep_alive(true);
  ASSERT_EQ(idle.Get("/js/a.js", httplib::Headers{{"Cookie", s.main.cookie}})->status, 200);
  const int silent = silent_connection(s.glance.port);

  // An open event stream that sees an event emitted from another thread.
  std::mutex m;
  std::condition_variable cv;
  std::string stream;
  bool stream_ended = false;
  std::thread reader([&] {
    httplib::Client c("127.0.0.1", s.main.port);
    c.set_read_timeout(30, 0);
    c.Get("/__palox__/events?w=" + s.main.token, [&](const char* data, std::size_t n) {
      std::lock_guard lock(m);
      stream.append(data, n);
      cv.notify_all();
      return true;
    });
    std::lock_guard lock(m);
    stream_ended = true;
    cv.notify_all();
  });
  // Threads that use the any-thread calls all through the quit.
  std::atomic<bool> done = false;
  std::vector<std::thread> users;
  for (int i = 0; i < 4; ++i)
    users.emplace_back([&] {
      while (!done) {
        s.shell_->emit_to("main", "test:tick", Json{{"n", 1}});
        (void)s.shell_->window_exists("main");
        (void)s.shell_->window_visible("glance");
        s.shell_->run_on_main([] {});
        std::this_thread::sleep_for(1ms);
      }
    });
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return stream.find("\"event\":\"test:tick\"") != std::string::npos; }));
  }
  // A call whose command never answers.
  std::optional<httplib::Result> waiting;
  std::thread caller([&] { waiting = Running::post(s.main, s.main.origin, s.main.token, R"({"cmd":"never_answers"})"); });
  EXPECT_TRUE(s.wait_for_unanswered_call());

  const auto took = s.stop();
  EXPECT_LT(took, 2s);  // a generous ceiling: an idle keep-alive connection used to hold it 5 s
  EXPECT_FALSE(s.shell_->request_exit(0));  // the loop has ended
  caller.join();
  {
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, 5s, [&] { return stream_ended; }));
  }
  done = true;
  for (auto& t : users) t.join();
  reader.join();
  ::close(silent);
  ASSERT_TRUE(waiting && *waiting) << (waiting ? httplib::to_string(waiting->error()) : "none");
  EXPECT_EQ((*waiting)->status, 503);
  EXPECT_EQ(Json::parse((*waiting)->body), (Json{{"ok", false}, {"error", "the program is quitting"}}));
}

}  // namespace
}  // namespace palox::shell
