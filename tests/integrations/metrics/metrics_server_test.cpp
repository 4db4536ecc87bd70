#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

#include "integrations/metrics/metrics_server.h"

namespace palox::metrics {
namespace {

std::shared_ptr<const collector::PollSnapshot> one_snapshot() {
  auto s = std::make_shared<collector::PollSnapshot>();
  s->collecting = true;
  return s;
}

struct Started {
  MetricsServer server;
  std::uint16_t port = 0;
  explicit Started(std::optional<std::string> token) {
    auto p = server.start({{"127.0.0.1", 0, true}, std::move(token), one_snapshot});
    EXPECT_TRUE(p) << (p ? "" : p.error());
    if (p) port = *p;
  }
};

TEST(MetricsServer, AnswersOnlyGetAndHeadOfMetrics) {
  Started s(std::nullopt);
  httplib::Client client("127.0.0.1", s.port);
  auto got = client.Get("/metrics");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_NE(got->body.find("palox_collector_running 1\n"), std::string::npos);
  auto open = client.Get("/metrics", {{"Accept", "application/openmetrics-text; version=1.0.0"}});
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->body.ends_with("# EOF\n"));
  auto head = client.Head("/metrics");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_TRUE(head->body.empty());
  for (const char* path : {"/", "/metrics/", "/metricsx", "/index.html", "/__palox__/ipc", "/metrics/../x"}) {
    auto other = client.Get(path);
    ASSERT_TRUE(other) << path;
    EXPECT_EQ(other->status, 404) << path;
  }
  auto post = client.Post("/metrics", "x", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 404);
  auto put = client.Put("/metrics", "x", "text/plain");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 404);
}

// The collector's figures as the server reads them: one current snapshot, replaced whole.
struct Figures {
  std::mutex mutex;
  std::shared_ptr<const collector::PollSnapshot> current = one_snapshot();
  std::shared_ptr<const collector::PollSnapshot> get() {
    std::lock_guard lock(mutex);
    return current;
  }
  void replace(bool collecting) {
    auto next = std::make_shared<collector::PollSnapshot>();
    next->collecting = collecting;
    std::lock_guard lock(mutex);
    current = std::move(next);
  }
};

TEST(MetricsServer, EveryScrapeShowsTheSnapshotOfItsTimeAndKeepsNoneAlive) {
  Figures figures;
  MetricsServer server;
  auto port = server.start({{"127.0.0.1", 0, true}, std::nullopt, [&figures] { return figures.get(); }});
  ASSERT_TRUE(port) << port.error();
  httplib::Client client("127.0.0.1", *port);
  const httplib::Headers open_metrics{{"Accept", "application/openmetrics-text; version=1.0.0"}};
  for (const bool collecting : {true, false, true}) {
    figures.replace(collecting);
    const std::string running = std::string("palox_collector_running ") + (collecting ? "1" : "0") + "\n";
    for (int twice = 0; twice < 2; ++twice) {
      auto plain = client.Get("/metrics");
      auto open = client.Get("/metrics", open_metrics);
      ASSERT_TRUE(plain && open);
      EXPECT_NE(plain->body.find(running), std::string::npos) << plain->body;
      EXPECT_NE(open->body.find(running), std::string::npos) << open->body;
      EXPECT_TRUE(open->body.ends_with("# EOF\n"));
    }
    // The texts made from a snapshot hold it no longer than the collector does.
    const std::weak_ptr<const collector::PollSnapshot> shown = figures.get();
    figures.replace(!collecting);
    EXPECT_TRUE(shown.expired());
  }
}

TEST(MetricsServer, WithATokenOnlyItsBearerIsAnswered) {
  Started s(std::string("s3cret-token"));
  httplib::Client client("127.0.0.1", s.port);
  struct Case {
    const char* authorization;
    int status;
  };
  for (const Case c : {Case{nullptr, 401}, Case{"Bearer s3cret-token", 200}, Case{"bearer s3cret-token", 200},
                       Case{"Bearer s3cret-tokeN", 401}, Case{"Bearer s3cret-token2", 401}, Case{"Bearer s3cret", 401},
                       Case{"Basic s3cret-token", 401}, Case{"Bearer ", 401}, Case{"s3cret-token", 401}}) {
    httplib::Headers headers;
    if (c.authorization) headers.emplace("Authorization", c.authorization);
    auto r = client.Get("/metrics", headers);
    ASSERT_TRUE(r) << (c.authorization ? c.authorization : "none");
    EXPECT_EQ(r->status, c.status) << (c.authorization ? c.authorization : "none");
    if (c.status == 401) {
      EXPECT_EQ(r->get_header_value("WWW-Authenticate"), "Bearer realm=\"palox\"");
      EXPECT_EQ(r->body.find("palox_"), std::string::npos);
    }
  }
  // A path other than /metrics is 404 before the token matters.
  auto other = client.Get("/x");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
  // A renewed token holds from the next request.
  s.server.set_token(std::string("renewed"));
  EXPECT_EQ(client.Get("/metrics", {{"Authorization", "Bearer s3cret-token"}})->status, 401);
  EXPECT_EQ(client.Get("/metrics", {{"Authorization", "Bearer renewed"}})->status, 200);
}

TEST(MetricsServer, AStartOnABusyPortSaysSoAndAStopFreesIt) {
  Started first(std::nullopt);
  MetricsServer second;
  auto refused = second.start({{"127.0.0.1", first.port, true}, std::nullopt, one_snapshot});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("port-in-use: ")) << refused.error();
  EXPECT_FALSE(second.running());
  first.server.stop();
  auto again = second.start({{"127.0.0.1", first.port, true}, std::nullopt, one_snapshot});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, first.port);
}

constexpr std::string_view kScrape = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  return fd;
}

// Clients that ask once and then neither read nor close: each is answered and let go, so that
// they do not hold the server's threads while a scrape waits.
TEST(MetricsServer, ConnectionsLeftOpenAfterAnAnswerDoNotKeepAScrapeOut) {
  Started s(std::nullopt);
  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) {
    const int fd = connect_to(s.port);
    ASSERT_EQ(::send(fd, kScrape.data(), kScrape.size(), 0), static_cast<ssize_t>(kScrape.size()));
    idle.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  httplib::Client client("127.0.0.1", s.port);
  client.set_read_timeout(std::chrono::seconds(2));
  const auto started = std::chrono::steady_clock::now();
  auto got = client.Get("/metrics");
  const auto took = std::chrono::steady_clock::now() - started;
  for (int fd : idle) ::close(fd);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_LT(took, std::chrono::seconds(1));
}

// The threads of this process, by their kernel ids (never reused soon, unlike pthread ids).
std::set<std::string> task_ids() {
  std::set<std::string> ids;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ids.insert(e.path().filename());
  return ids;
}

TEST(MetricsServer, ScrapesOneAfterAnotherAreAnsweredByTheSameThreads) {
  Started s(std::nullopt);
  auto scrape = [&s] {
    httplib::Client client("127.0.0.1", s.port);
    auto r = client.Get("/metrics");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Connection"), "close");
    // The pause lets the thread that answered wait for the next one (not a timing check).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  };
  scrape();
  const auto before = task_ids();
  for (int i = 0; i < 8; ++i) scrape();
  for (const auto& id : task_ids()) EXPECT_TRUE(before.contains(id)) << "a thread started for a scrape: " << id;
}

// One scrape on a connection that asks to be kept; the answer's head.
std::string ask_kept(int fd) {
  EXPECT_EQ(::send(fd, kScrape.data(), kScrape.size(), 0), static_cast<ssize_t>(kScrape.size()));
  std::string got;
  char chunk[4096];
  while (got.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return got.substr(0, got.find("\r\n\r\n"));
}

TEST(MetricsServer, OnlyTwoConnectionsAreKeptForANextScrapeAtOnce) {
  Started s(std::nullopt);
  const int first = connect_to(s.port), second = connect_to(s.port), third = connect_to(s.port);
  EXPECT_EQ(ask_kept(first).find("Connection: close"), std::string::npos);
  EXPECT_EQ(ask_kept(second).find("Connection: close"), std::string::npos);
  EXPECT_NE(ask_kept(third).find("Connection: close"), std::string::npos);
  // A kept one is answered again on the same connection.
  EXPECT_NE(ask_kept(first).find("HTTP/1.1 200"), std::string::npos);
  ::close(third);
  // Once one of the kept ones is gone, its place is another's.
  ::close(second);
  bool kept = false;
  for (int i = 0; i < 200 && !kept; ++i) {
    const int fd = connect_to(s.port);
    kept = ask_kept(fd).find("Connection: close") == std::string::npos;
    ::close(fd);
    if (!kept) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(kept);
  ::close(first);
}

// Answers read off one connection in turn: each answer's head, and as many bytes after it as its
// Content-Length says (none for a HEAD); what follows is the next answer's.
class AnswerReader {
 public:
  explicit AnswerReader(int fd) : fd_(fd) {
    // Only so that a missing answer fails the test instead of hanging it; no answer takes this long.
    timeval wait{3, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  struct Answer {
    std::string head, body;
  };
  std::optional<Answer> next(bool to_head) {
    while (bytes_.find("\r\n\r\n") == std::string::npos)
      if (!more()) return std::nullopt;
    const std::size_t end = bytes_.find("\r\n\r\n");
    Answer a{bytes_.substr(0, end), {}};
    bytes_.erase(0, end + 4);
    std::size_t length = 0;
    if (const auto at = a.head.find("Content-Length: "); at != std::string::npos) length = std::stoul(a.head.substr(at + 16));
    if (to_head) length = 0;
    while (bytes_.size() < length)
      if (!more()) return std::nullopt;
    a.body = bytes_.substr(0, length);
    bytes_.erase(0, length);
    return a;
  }
  bool closed() { return bytes_.empty() && !more(); }

 private:
  bool more() {
    char chunk[8192];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    bytes_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  int fd_;
  std::string bytes_;
};

void send_all(int fd, std::string_view bytes) {
  EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// On a kept connection each answer goes out whole and alone: a HEAD's head without a body, then
// the next answer's head, asked one at a time or all at once.
TEST(MetricsServer, AnswersOnAKeptConnectionAreWholeAndInTurn) {
  Started s(std::nullopt);
  constexpr std::string_view kHead = "HEAD /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  constexpr std::string_view kOpen =
      "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/openmetrics-text; version=1.0.0\r\n\r\n";
  // Heads that are not a plain scrape (a header said twice) are read in full by the HTTP library.
  constexpr std::string_view kHeadRead = "HEAD /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\nAccept: */*\r\n\r\n";
  constexpr std::string_view kGetRead = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\nAccept: */*\r\n\r\n";
  constexpr std::string_view kOther = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (const bool at_once : {false, true}) {
    SCOPED_TRACE(at_once ? "asked at once" : "asked in turn");
    const int fd = connect_to(s.port);
    AnswerReader answers(fd);
    const std::vector<std::pair<std::string_view, bool>> asks{{kHead, true},     {kScrape, false},  {kHead, true},
                                                              {kOpen, false},    {kHeadRead, true}, {kGetRead, false},
                                                              {kOther, false}};
    if (at_once) {
      std::string all;
      for (const auto& [ask, _] : asks) all += ask;
      send_all(fd, all);
    }
    std::vector<AnswerReader::Answer> got;
    for (const auto& [ask, to_head] : asks) {
      if (!at_once) send_all(fd, ask);
      auto a = answers.next(to_head);
      ASSERT_TRUE(a) << "no whole answer to: " << ask;
      got.push_back(*a);
    }
    for (std::size_t i : {0u, 2u, 4u}) {
      EXPECT_TRUE(got[i].head.starts_with("HTTP/1.1 200 OK\r\n")) << got[i].head;
      EXPECT_NE(got[i].head.find("Content-Length: "), std::string::npos) << got[i].head;
    }
    EXPECT_TRUE(got[1].head.starts_with("HTTP/1.1 200 OK\r\n")) << got[1].head;
    EXPECT_TRUE(got[1].body.starts_with("# HELP ")) << got[1].body.substr(0, 40);
    EXPECT_NE(got[1].body.find("palox_collector_running 1\n"), std::string::npos);
    EXPECT_TRUE(got[3].body.ends_with("# EOF\n"));
    EXPECT_EQ(got[5].body, got[1].body);
    EXPECT_TRUE(got[6].head.starts_with("HTTP/1.1 404 ")) << got[6].head;
    EXPECT_EQ(got[6].body, "Not found\n");
    EXPECT_TRUE(answers.closed()) << "nothing follows the 404, and the connection ends";
    ::close(fd);
  }
}

// The endpoint takes no body: a request that announces one gets its answer at once, then the end of
// the connection, while the body is still unsent and the client still holds its socket open.
// The client then asks again on the same connection: a server that waited for the body, or read it
// as the next request, would answer that; here nothing follows the answer but the end.
TEST(MetricsServer, ARequestThatAnnouncesABodyIsAnsweredAndTheConnectionEnds) {
  struct Case {
    std::string_view head;
    const char* status;
  } cases[] = {
      {"POST /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000\r\n\r\nabc", "404"},
      {"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000\r\n\r\nabc", "200"},
      {"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\ncontent-length: 3\r\nAccept: */*\r\nAccept: */*\r\n\r\nabc", "200"},
      {"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n100\r\nab", "200"},
      {"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: 1000000\r\n\r\n", "200"},
      {"HEAD /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000\r\n\r\nabc", "200"},
      {"PUT /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000\r\n\r\nabc", "404"},
  };
  for (const bool with_token : {false, true}) {
    Started s(with_token ? std::optional<std::string>("tok") : std::nullopt);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.head.substr(0, c.head.find("\r\n"))) + (with_token ? " (token asked)" : ""));
      const int fd = connect_to(s.port);
      AnswerReader answers(fd);
      send_all(fd, c.head);
      auto answer = answers.next(c.head.starts_with("HEAD"));
      ASSERT_TRUE(answer);
      const std::string status = with_token && std::string_view(c.status) == "200" ? "401" : c.status;
      EXPECT_TRUE(answer->head.starts_with("HTTP/1.1 " + status + " ")) << answer->head;
      EXPECT_NE(answer->head.find("Connection: close"), std::string::npos) << answer->head;
      send_all(fd, kScrape);
      EXPECT_TRUE(answers.closed()) << "an answer followed";
      ::close(fd);
    }
    // A length of 0 announces no body: the connection is kept as for any scrape.
    const int fd = connect_to(s.port);
    AnswerReader answers(fd);
    const std::string auth = with_token ? "Authorization: Bearer tok\r\n" : "";
    const std::string zero = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth + "Content-Length: 0\r\n\r\n";
    for (int twice = 0; twice < 2; ++twice) {
      send_all(fd, zero);
      auto answer = answers.next(false);
      ASSERT_TRUE(answer);
      EXPECT_TRUE(answer->head.starts_with("HTTP/1.1 200 ")) << answer->head;
    }
    ::close(fd);
  }
}

TEST(MetricsServer, BearerComparison) {
  EXPECT_TRUE(bearer_matches("Bearer abc", "abc"));
  EXPECT_TRUE(bearer_matches("BEARER abc", "abc"));
  EXPECT_FALSE(bearer_matches("Bearer abc", ""));
  EXPECT_FALSE(bearer_matches("Bearer  abc", "abc"));
  EXPECT_FALSE(bearer_matches("Bearer ab", "abc"));
  EXPECT_FALSE(bearer_matches("", "abc"));
}

}  // namespace
}  // namespace palox::metrics
