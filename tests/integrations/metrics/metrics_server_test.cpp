#include <gtest/gtest.h>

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
