/*
 * Runs a MetricsEndpoint through its settings, status and token, and requests /metrics from it
 * over real HTTP. The fixture gives it a fake credential store that a test can read or make fail,
 * an empty snapshot and a counter of polling requests. Tests switch it with start() or apply(),
 * take the address from the status JSON and send their request to that port, so they can listen on
 * port 0 and let the system choose.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <filesystem>
#include <fstream>

#include "integrations/metrics/metrics_endpoint.h"
#include "integrations/metrics/metrics_token.h"

namespace palox::metrics {
namespace {

class EndpointTest : public ::testing::Test {
 protected:
  // The store entries are kept under this name, so it is set before endpoint() first builds the
  // secrets.
  void SetUp() override { service.set("org.example.pro"); }
  // Built at the first call and then reused, so a test can prepare the store beforehand, and later
  // calls act on the same running endpoint.
  MetricsEndpoint& endpoint() {
    if (!made) {
      EndpointDeps deps;
      deps.secrets = std::make_shared<secrets::AppSecrets>(store, service);
      deps.snapshot = [] { return std::make_shared<const collector::PollSnapshot>(); };
      deps.keep_polled = [this] { ++polled; };
      made = std::make_unique<MetricsEndpoint>(std::move(deps));
    }
    return *made;
  }
  // Looks into the store directly and not through the endpoint, so it shows what was really kept.
  std::optional<std::string> stored() const { return store->stored("org.example.pro/program", "metrics-token"); }
  static int status_of(const nlohmann::json& st, const char* authorization = nullptr) {
    const std::string address = st["address"];
    const auto colon = address.rfind(':');
    httplib::Client client("127.0.0.1", std::stoi(address.substr(colon + 1)));
    httplib::Headers headers;
    if (authorization) headers.emplace("Authorization", authorization);
    auto r = client.Get("/metrics", headers);
    // -1 means that no HTTP answer came at all, which no expected status can match.
    return r ? r->status : -1;
  }

  std::shared_ptr<platform::FakeCredentialStore> store = std::make_shared<platform::FakeCredentialStore>();
  utils::WriteOnceText service;
  int polled = 0;
  // Declared last and so destroyed first, while the counter its callback writes to still exists.
  std::unique_ptr<MetricsEndpoint> made;
};

TEST_F(EndpointTest, OffByDefaultAndOnForOneRun) {
  EXPECT_FALSE(read_endpoint_settings(nlohmann::json::object()).enabled);
  EXPECT_EQ(read_endpoint_settings(nlohmann::json::object()).listen, "127.0.0.1:9817");
  const auto stored_on = read_endpoint_settings(nlohmann::json::parse(R"({"metrics":{"enabled":true,"listen":"[::1]:1"}})"));
  EXPECT_TRUE(stored_on.enabled);
  EXPECT_EQ(stored_on.listen, "[::1]:1");
  // A mistyped record is the default, not a failure.
  EXPECT_FALSE(read_endpoint_settings(nlohmann::json::parse(R"({"metrics":{"enabled":"yes","listen":7}})")).enabled);

  // With settings that are off and no address for the run, a start neither listens nor asks for
  // polling.
  endpoint().start({}, {});
  EXPECT_FALSE(endpoint().status()["listening"]);
  EXPECT_EQ(polled, 0);
  // The stored settings are still off; the address given for this run is enough to start, and the
  // status says so with forRun.
  endpoint().start({}, {.listen = "127.0.0.1:0"});
  const auto st = endpoint().status();
  EXPECT_TRUE(st["listening"]);
  EXPECT_TRUE(st["forRun"]);
  EXPECT_FALSE(st["tokenNeeded"]);
  EXPECT_EQ(polled, 1);
  EXPECT_EQ(status_of(st), 200);
  EXPECT_FALSE(stored());  // loopback: no token made
  // Applying settings that are off also ends a listener that was started for the run only.
  const auto off = endpoint().apply({false, "127.0.0.1:0"});
  EXPECT_FALSE(off["listening"]);
  EXPECT_FALSE(off["forRun"]);
}

TEST_F(EndpointTest, AnotherAddressThanLoopbackAsksAStoredTokenMadeOnce) {
  // 0.0.0.0 includes loopback, so the test reaches it there.
  auto st = endpoint().apply({true, "0.0.0.0:0"});
  ASSERT_TRUE(st["listening"]) << st.dump();
  EXPECT_TRUE(st["tokenNeeded"]);
  EXPECT_EQ(st["tokenSource"], "store");
  ASSERT_TRUE(stored());
  const std::string token = *stored();
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(st.dump().find(token), std::string::npos);  // the status never carries it
  EXPECT_EQ(status_of(st), 401);
  EXPECT_EQ(status_of(st, ("Bearer " + token).c_str()), 200);
  EXPECT_EQ(*endpoint().token(), token);
  // The next start takes the same token; a renewal replaces it at once.
  st = endpoint().apply({true, "0.0.0.0:0"});
  EXPECT_EQ(*stored(), token);
  ASSERT_TRUE(endpoint().renew_token());
  const std::string renewed = *stored();
  EXPECT_NE(renewed, token);
  // Uses the status from before the renewal: the listener stays at its address, and only the token
  // it accepts has changed.
  EXPECT_EQ(status_of(st, ("Bearer " + token).c_str()), 401);
  EXPECT_EQ(status_of(st, ("Bearer " + renewed).c_str()), 200);
}

TEST_F(EndpointTest, ATokenKeptByAnEarlierVersionIsStillInForce) {
  // Earlier versions kept it among the page's keys: Prometheus was given that one.
  auto entry = store->open("org.example.pro", "metrics-token");
  ASSERT_TRUE(entry && (*entry)->write("earlier-token"));
  auto st = endpoint().apply({true, "0.0.0.0:0"});
  ASSERT_TRUE(st["listening"]) << st.dump();
  EXPECT_EQ(status_of(st, "Bearer earlier-token"), 200);
  // The old entry has been moved: its token now lies in the program's own place and is gone from
  // the former one.
  EXPECT_EQ(stored(), "earlier-token");
  EXPECT_EQ(store->stored("org.example.pro", "metrics-token"), std::nullopt);
}

TEST_F(EndpointTest, ATokenFileServesTheRun) {
  const auto file = std::filesystem::temp_directory_path() / "palox-metrics-token-test";
  // The stream is closed at the end of the statement, so the file is complete before the start
  // reads it. The spaces and the line feed around the token do not count as part of it.
  std::ofstream(file) << "  from-the-file\n";
  endpoint().start({}, {.listen = "0.0.0.0:0", .token_file = file});
  auto st = endpoint().status();
  ASSERT_TRUE(st["listening"]) << st.dump();
  EXPECT_EQ(st["tokenSource"], "file");
  EXPECT_EQ(status_of(st, "Bearer from-the-file"), 200);
  // A token from a file is not copied into the store, and it cannot be renewed from here.
  EXPECT_FALSE(stored());
  EXPECT_FALSE(endpoint().renew_token());
  // Two lines are not one token: the start fails and does not fall back on the first.
  std::ofstream(file) << "two\ntokens\n";
  endpoint().start({}, {.listen = "0.0.0.0:0", .token_file = file});
  st = endpoint().status();
  EXPECT_FALSE(st["listening"]);
  EXPECT_EQ(st["problem"]["code"], "token-file");
  std::filesystem::remove(file);
  // The phrase must begin 16 characters beyond the length of the path; if it were absent, find()
  // would return npos and the check would fail as well.
  EXPECT_EQ(read_token_file(file).error().find("cannot be read"), file.string().size() + 16) << read_token_file(file).error();
}

TEST_F(EndpointTest, BadInputIsSaidAndNothingElseStops) {
  struct Case {
    const char* listen;
    const char* code;
  };
  for (const Case c : {Case{"nonsense", "bad-address"}, Case{"192.0.2.1:9817", "token-store"}}) {
    if (std::string(c.code) == "token-store")
      store->set_failures({.open = std::nullopt, .write = "the keyring is locked", .read = std::nullopt,
                           .remove = std::nullopt, .write_empty = std::nullopt});
    const auto st = endpoint().apply({true, c.listen});
    EXPECT_FALSE(st["listening"]) << c.listen;
    EXPECT_EQ(st["problem"]["code"], c.code) << st.dump();
  }
  store->set_failures({});
  // Not an address of this computer: said so once a token is at hand.
  auto st = endpoint().apply({true, "192.0.2.1:9817"});
  EXPECT_EQ(st["problem"]["code"], "not-this-computer") << st.dump();
  EXPECT_NE(st["problem"]["detail"].get<std::string>().find("192.0.2.1 is not an address of this computer"),
            std::string::npos);
  // A port in use.
  const auto first = endpoint().apply({true, "127.0.0.1:0"});
  // The first endpoint listened on port 0, so its status holds the port that the second one must
  // fail to get.
  const std::string taken = first["address"];
  // Has no secrets and no polling callback: a loopback address asks for no token, and the start
  // fails before polling matters.
  MetricsEndpoint other({nullptr, [] { return std::make_shared<const collector::PollSnapshot>(); }, {}});
  st = other.apply({true, taken});
  EXPECT_EQ(st["problem"]["code"], "port-in-use");
  EXPECT_EQ(status_of(first), 200);  // the first one runs on
  EXPECT_EQ(polled, 1);  // only the start that listened asked for polling
}

}  // namespace
}  // namespace palox::metrics
