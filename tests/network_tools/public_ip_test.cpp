/*
 * Checks how a reply from the IP-information service becomes either address details or an error
 * text, first from plain strings and then over HTTP on loopback. The table test hands a status and
 * body straight to the reader, while the fetch tests point the whole call at FakeService or at a
 * support server that misbehaves in one particular way. Each fetch is given its base URL and time
 * limit explicitly. Errors are compared as whole strings, so both the step's prefix and the
 * bracketed kind are fixed here.
 */
#include "network_tools/public_ip/public_ip.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include "support/cut_short_server.h"
#include "support/endless_server.h"
#include "support/loopback_server.h"

namespace palox::public_ip {
namespace {

TEST(PublicIpReply, Table) {
  struct Case {
    const char* name;
    long status;
    std::string body;
    std::expected<PublicIpInfo, std::string> want;
  };
  auto info = [](std::string ip, std::string country = "", std::string city = "", std::string org = "") {
    return std::expected<PublicIpInfo, std::string>(PublicIpInfo{ip, country, city, org});
  };
  // An ip that is missing, null or not text turns into the dash U+2014 and still counts as
  // success, even when the reply is an array. The status is judged before the body, so 500 fails
  // although its JSON holds a usable ip.
  const std::vector<Case> cases = {
      {"full", 200, R"({"ip":"198.51.100.7","country":"GB","city":"Leeds","org":"AS1 Example","extra":1})",
       info("198.51.100.7", "GB", "Leeds", "AS1 Example")},
      {"ip only", 200, R"({"ip":"198.51.100.7"})", info("198.51.100.7")},
      {"ip a number", 200, R"({"ip":5,"city":null})", info("\u2014")},
      {"ip null", 200, R"({"ip":null})", info("\u2014")},
      {"array", 200, "[1,2]", info("\u2014")},
      {"error status with json", 500, R"({"ip":"198.51.100.7"})",
       std::unexpected(std::string("Request failed: HTTP status 500"))},
      {"rate limited", 429, R"({"error":"rate limited"})", std::unexpected(std::string("Request failed: HTTP status 429"))},
  };
  for (const Case& c : cases) {
    auto got = read_public_ip_reply(c.status, c.body);
    // A mismatch has to end the test here, because the branches below read the value or the error
    // of both sides.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->ip, c.want->ip) << c.name;
      EXPECT_EQ(got->country, c.want->country) << c.name;
      EXPECT_EQ(got->city, c.want->city) << c.name;
      EXPECT_EQ(got->org, c.want->org) << c.name;
    } else {
      EXPECT_EQ(got.error(), c.want.error()) << c.name;
    }
  }
  auto html = read_public_ip_reply(200, "<html>oops</html>");
  ASSERT_FALSE(html);
  EXPECT_EQ(html.error(), "Failed to parse response: [failure:unreadable]");
}

TEST(PublicIpJson, KeysInOrder) {
  EXPECT_EQ(public_ip_info_json({"\u2014", "", "", ""}), "{\"ip\":\"\u2014\",\"country\":\"\",\"city\":\"\",\"org\":\"\"}");
}

// The variable is removed first because the process may have inherited it, and again at the end so
// that later tests see the default.
TEST(PublicIpSettings, DefaultAndOverride) {
  ::unsetenv("PALOX_PUBLIC_IP_BASE_URL");
  EXPECT_EQ(public_ip_settings().base_url, kDefaultPublicIpBaseUrl);
  ::setenv("PALOX_PUBLIC_IP_BASE_URL", "http://127.0.0.1:9", 1);
  EXPECT_EQ(public_ip_settings().base_url, "http://127.0.0.1:9");
  ::unsetenv("PALOX_PUBLIC_IP_BASE_URL");
}

// A fake IP-information service on loopback.
class FakeService {
 public:
  FakeService() {
    server_.Get("/json", [this](const httplib::Request&, httplib::Response& res) {
      // Handlers run on the server's threads while the test changes the answer, so status and body
      // are copied together under the lock.
      std::unique_lock lock(mutex_);
      const int status = status_;
      const std::string body = body_;
      lock.unlock();
      res.status = status;
      res.set_content(body, "application/json");
    });
    // Binding happens before the thread starts, so port_ is final and settings() is right once the
    // constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FakeService() {
    // The listening call returns only after stop(), so joining first would wait forever.
    server_.stop();
    thread_.join();
  }
  void answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  PublicIpSettings settings() const {
    return {"http://127.0.0.1:" + std::to_string(port_), std::chrono::milliseconds(10000)};
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
};

TEST(FetchPublicIp, AgainstLocalFakeService) {
  FakeService service;
  service.answer(200, R"({"ip":"203.0.113.9","country":"DE","city":"Berlin","org":"AS64500 Test"})");
  auto ok = fetch_public_ip_info(service.settings());
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(public_ip_info_json(*ok), R"({"ip":"203.0.113.9","country":"DE","city":"Berlin","org":"AS64500 Test"})");

  // The body is valid JSON on purpose: the status alone must make this fail.
  service.answer(500, R"({"ip":"203.0.113.9"})");
  auto server_error = fetch_public_ip_info(service.settings());
  ASSERT_FALSE(server_error);
  EXPECT_EQ(server_error.error(), "Request failed: HTTP status 500");

  service.answer(502, "<html>Bad gateway</html>");
  EXPECT_FALSE(fetch_public_ip_info(service.settings()));

  // Each failure keeps its step's prefix and names its kind; the library's text is not in it.
  service.answer(200, "not json");
  auto bad = fetch_public_ip_info(service.settings());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Failed to parse response: [failure:unreadable]");

  testing::SilentServer silent;
  // The 200 ms limit is what ends this call.
  auto slow = fetch_public_ip_info({silent.url(), std::chrono::milliseconds(200)});
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), "Request failed: [failure:timed-out]");
}

TEST(FetchPublicIp, ABodyThatBreaksOffIsNoAnswer) {
  // The fragment is not valid JSON either, yet the expected kind is cut-off and not unreadable: a
  // broken transfer is reported as such.
  testing::CutShortServer cut(200, R"({"ip":"203.0.)");
  auto r = fetch_public_ip_info({cut.url(), std::chrono::seconds(5)});
  ASSERT_FALSE(r) << public_ip_info_json(*r);
  EXPECT_EQ(r.error(), "Failed to parse response: [failure:cut-off]");
}

// The failures that reached the user as the library's words ("Recv failure: Connection reset
// by peer", "answer larger than 4194304 bytes", "[json.exception.parse_error.101] ...") name
// their kind instead; the library's text is in the log only.
TEST(FetchPublicIp, EachFailureNamesItsKindNotTheLibrarysText) {
  testing::LoopbackServer reset([](int client, std::string&, const std::atomic<bool>&) {
    // Lingering with a zero timeout makes close() send a reset instead of an orderly end, so the
    // client sees its connection torn down.
    linger hard{1, 0};
    ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  });
  testing::EndlessServer endless;
  testing::CutShortServer cut(200, R"({"ip":"203.0.)");
  FakeService portal;
  portal.answer(200, "<html>Sign in to the hotel Wi-Fi</html>");
  struct Case {
    std::string url;
    std::string want;
  };
  const std::vector<Case> cases = {
      {reset.url(), "Request failed: [failure:unreachable]"},
      {endless.url(), "Failed to parse response: [failure:too-large]"},
      {cut.url(), "Failed to parse response: [failure:cut-off]"},
      {portal.settings().base_url, "Failed to parse response: [failure:unreadable]"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    auto r = fetch_public_ip_info({c.url, std::chrono::seconds(10)});
    // The capture ends before the first assertion, since a failing ASSERT would otherwise leave
    // stderr redirected.
    const std::string logged = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error(), c.want) << c.url;
    EXPECT_NE(logged.find("[PublicIP] "), std::string::npos) << "the library's text is logged: " << logged;
  }
}

TEST(FetchPublicIp, NothingListening) {
  // Relies on nothing listening on port 1, so the connection is refused well inside the two
  // seconds.
  auto r = fetch_public_ip_info({"http://127.0.0.1:1", std::chrono::milliseconds(2000)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Request failed: [failure:unreachable]");
}

}  // namespace
}  // namespace palox::public_ip
