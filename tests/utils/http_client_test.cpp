// The client's rules against a loopback server: redirects followed, kept or refused, the body
// limit, a sink in place of the body, and what a request sends.
#include "utils/http_client.h"

#include <gtest/gtest.h>

#include <string>

#include "support/loopback_server.h"

namespace palox::utils {
namespace {

// MSG_NOSIGNAL turns a write to a client that has hung up into an error; without it SIGPIPE would
// end the whole test program. A client that refuses a body may well hang up early.
void send_all(int client, const std::string& text) { ::send(client, text.data(), text.size(), MSG_NOSIGNAL); }

// Without the announcement there is no Content-Length, so the client can tell the end of the body
// only by the closing of the connection.
std::string answer(const std::string& status, const std::string& body, bool announce = true,
                   const std::string& extra = "") {
  std::string head = "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + extra;
  if (announce) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return head + "\r\n" + body;
}

// /moved → 302 to /target; /big and /big-unannounced → 2,000 bytes; /echo → the request as read.
class Service {
 public:
  // The handler calls url() only when a request comes in: server_ is still being built when the
  // lambda is made, and it is the one that knows the address.
  Service()
      : server_([this](int client, std::string& request, const std::atomic<bool>&) {
          // The path lies between the first two spaces. For "GET /big HTTP/1.1" after_method is 4
          // and the next space is at 8, so 4 characters are taken.
          const auto after_method = request.find(' ') + 1;
          const std::string path = request.substr(after_method, request.find(' ', after_method) - after_method);
          if (path == "/moved") return send_all(client, answer("302 Found", "", true, "Location: " + url() + "/target\r\n"));
          if (path == "/target") return send_all(client, answer("200 OK", "arrived"));
          if (path == "/big") return send_all(client, answer("200 OK", std::string(2000, 'b')));
          if (path == "/big-unannounced") return send_all(client, answer("200 OK", std::string(2000, 'b'), false));
          // A path not matched above is echoed. Its body may still be on the way, so it is read to
          // the end before the answer goes out.
          read_body(client, request);
          send_all(client, answer("200 OK", request));
        }) {}
  std::string url() const { return server_.url(); }

 private:
  // Reads on until the request holds its head and the announced body. A request without
  // Content-Length stays as it is, and a closed or failed connection ends the reading with what
  // has come so far.
  static void read_body(int client, std::string& request) {
    const auto at = request.find("Content-Length: ");
    if (at == std::string::npos) return;
    // 16 is the length of "Content-Length: "; stoul stops by itself at the carriage return after
    // the digits.
    const std::size_t length = std::stoul(request.substr(at + 16));
    // The 4 covers the empty line's own bytes: with the head's last line ending at offset 100 and
    // a body of 7, 111 bytes are wanted.
    const std::size_t want = request.find("\r\n\r\n") + 4 + length;
    char buffer[4096];
    while (request.size() < want) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
  }
  testing::LoopbackServer server_;
};

HttpRequest get(const Service& service, const std::string& path) {
  HttpRequest request;
  request.url = service.url() + path;
  return request;
}

TEST(HttpClient, RedirectsAreFollowedKeptOrRefusedByTheRequestsRule) {
  Service service;
  struct Case {
    const char* what;
    long max_redirects;
    bool https_only;
    long status;  // 0: the request fails
    const char* body;
  };
  // The same redirect under three rules: up to 5 hops lead to /target, 0 hops hand back the 302
  // itself as a success, and https only refuses the plain http target.
  for (const Case& c : {Case{"followed", 5, false, 200, "arrived"}, Case{"kept", 0, false, 302, ""},
                        Case{"refused off https", 5, true, 0, ""}}) {
    SCOPED_TRACE(c.what);
    auto request = get(service, "/moved");
    request.max_redirects = c.max_redirects;
    request.redirect_https_only = c.https_only;
    auto result = http_request(request);
    if (c.status == 0) {
      ASSERT_FALSE(result);
      EXPECT_FALSE(result.error().body_broken);  // no answer of its own: the redirect led nowhere
      EXPECT_EQ(result.error().status, 302);
      EXPECT_FALSE(result.error().text.empty());
      continue;
    }
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(result->body, c.body);
  }
}

TEST(HttpClient, ABodyOverTheLimitIsRefusedWithItsSize) {
  Service service;
  // One answer states its size and the other does not, so the limit has to hold with and without a
  // header to go by.
  for (const char* path : {"/big", "/big-unannounced"}) {
    SCOPED_TRACE(path);
    auto request = get(service, path);
    request.max_body = 1000;
    auto result = http_request(request);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().too_large);
    EXPECT_TRUE(result.error().body_broken);
    EXPECT_EQ(result.error().status, 200);
    EXPECT_EQ(result.error().text, "answer larger than 1000 bytes");
    request.max_body = 2000;  // the limit itself is allowed
    auto whole = http_request(request);
    ASSERT_TRUE(whole) << whole.error().text;
    EXPECT_EQ(whole->body.size(), 2000u);
  }
}

TEST(HttpClient, ASinkTakesTheBodyAndItsFailureStopsTheTransfer) {
  Service service;
  auto request = get(service, "/big");
  std::string taken;
  std::optional<std::uint64_t> announced;
  request.sink = [&](const HttpBodyPiece& piece) -> Status {
    EXPECT_EQ(piece.status, 200);
    announced = piece.content_length;
    // Appended, since the 2000 bytes may come in more than one piece.
    taken.append(piece.bytes);
    return {};
  };
  auto result = http_request(request);
  ASSERT_TRUE(result) << result.error().text;
  // With a sink set, the result's own body stays empty.
  EXPECT_EQ(result->body, "");
  EXPECT_EQ(taken, std::string(2000, 'b'));
  EXPECT_EQ(announced, 2000u);
  EXPECT_EQ(result->content_length, 2000u);

  // The sink's own error text becomes the text of the failed request, marked as a broken body.
  request.sink = [](const HttpBodyPiece&) -> Status { return std::unexpected(std::string("disk full")); };
  auto failed = http_request(request);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().body_broken);
  EXPECT_EQ(failed.error().text, "disk full");
}

TEST(HttpClient, APostSendsItsBodyHeadersAndAgentAsGiven) {
  Service service;
  auto request = get(service, "/echo");
  request.method = HttpMethod::Post;
  request.body = R"({"a":1})";
  request.headers = {{"Content-Type", "application/json"}, {"X-Device-Id", "d-1"}};
  request.user_agent = "palox-test";
  request.accept_compressed = false;
  auto result = http_request(request);
  ASSERT_TRUE(result) << result.error().text;
  // The server echoes the request as read, so the answer's body shows what the client sent.
  const std::string& seen = result->body;
  EXPECT_TRUE(seen.starts_with("POST /echo HTTP/1.1\r\n")) << seen;
  for (const char* line : {"Content-Type: application/json\r\n", "X-Device-Id: d-1\r\n", "User-Agent: palox-test\r\n",
                           "Content-Length: 7\r\n"})
    EXPECT_NE(seen.find(line), std::string::npos) << line;
  // With an Expect header a client may hold its body back for an interim answer, which the handler
  // above does not send.
  EXPECT_EQ(seen.find("Expect:"), std::string::npos);
  EXPECT_EQ(seen.find("Accept-Encoding:"), std::string::npos);
  EXPECT_TRUE(seen.ends_with("\r\n\r\n{\"a\":1}"));

  // Left at its defaults, a request is a GET that offers compression and names no agent.
  auto plain = http_request(get(service, "/echo"));
  ASSERT_TRUE(plain) << plain.error().text;
  EXPECT_TRUE(plain->body.starts_with("GET /echo HTTP/1.1\r\n"));
  EXPECT_NE(plain->body.find("Accept-Encoding: "), std::string::npos);
  EXPECT_EQ(plain->body.find("User-Agent:"), std::string::npos);
}

}  // namespace
}  // namespace palox::utils
