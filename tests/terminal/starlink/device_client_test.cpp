// Device exchanges against the fake terminal on 127.0.0.1, reached through the address overrides.
#include "test_paths.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_terminal.h"
#include "terminal/starlink/device_api.h"
#include "terminal/starlink/device_settings.h"

namespace palox::starlink {
namespace {

using fake_terminal::FakeTerminal;
using Json = nlohmann::json;

std::string fixture_path(const char* name) {
  return std::string(PALOX_SOURCE_DIR) + "/tools/fake-terminal/fixtures/" + name;
}

// Gives each test its own pair of fake devices with request and connection counts starting from
// nothing. The overrides, timeouts and channels belong to the process rather than to the fixture,
// so whatever a test changes there lasts until something sets it back.
class DeviceClient : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dish = FakeTerminal::start({fixture_path("dish.json"), fake_terminal::Schema::Dish});
    ASSERT_TRUE(dish) << dish.error();
    dish_ = std::move(*dish);
    auto router = FakeTerminal::start({fixture_path("router.json"), fake_terminal::Schema::Router});
    ASSERT_TRUE(router) << router.error();
    router_ = std::move(*router);
    // Both overrides have to be in place before the reset, because a channel that is already open
    // would stay with its old address.
    set_dish_address_override("http://" + dish_->address());
    set_router_address_override("http://" + router_->address());
    reset_all_device_channels();
  }
  void TearDown() override {
    // Needed when a test stops halfway after cancelling: requests would otherwise stay refused in
    // the tests that follow. The channels are then dropped while the fakes are still running, as
    // the members are destroyed after TearDown.
    reopen_device_requests();
    reset_all_device_channels();
  }

  std::unique_ptr<FakeTerminal> dish_;
  std::unique_ptr<FakeTerminal> router_;
};

// Five requests to the dish but a single connection show that the channel is kept and reused, and
// that each device has its own.
TEST_F(DeviceClient, StatusFromEachDeviceOverOneConnection) {
  for (int i = 0; i < 5; ++i) {
    auto answer = dish_request_json("get_status");
    ASSERT_TRUE(answer) << answer.error().text();
    const Json parsed = Json::parse(*answer);
    EXPECT_TRUE(parsed.contains("dishGetStatus"));
    EXPECT_EQ(parsed.begin().key(), "apiVersion");  // std::map order; the text order is checked by the golden test
  }
  auto router = router_request_json("get_status");
  ASSERT_TRUE(router) << router.error().text();
  EXPECT_TRUE(Json::parse(*router).contains("wifiGetStatus"));
  EXPECT_EQ(dish_->request_count("get_status"), 5u);
  EXPECT_EQ(dish_->connection_count(), 1u);
  EXPECT_EQ(router_->connection_count(), 1u);
}

// Follows the failure count: two failures give 2, a success brings it back to 0, and three more
// failures reach the limit, which replaces the channel and also leaves 0. The new channel connects
// only when it is next used, so the connection count is still 1 after the replacement and becomes
// 2 with the following request.
TEST_F(DeviceClient, ThreeFailuresInARowReplaceTheChannel) {
  // Commands other than get_device_info fall to the default entry, whose status code 7 is
  // PermissionDenied in gRPC.
  ASSERT_TRUE(dish_->set_fixture(R"({"commands":{"get_device_info":{"answer":{"getDeviceInfo":{}}}},
                                     "default":{"status":{"code":7,"message":"denied"}}})"));
  auto failed = dish_request_json("get_status");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "gRPC error: PermissionDenied: denied");
  EXPECT_FALSE(dish_request_json("get_status"));
  EXPECT_EQ(consecutive_failures(DeviceSlot::Dish), 2u);
  EXPECT_TRUE(dish_request_json("get_device_info"));  // two failures and a success keep the channel
  EXPECT_EQ(consecutive_failures(DeviceSlot::Dish), 0u);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(dish_request_json("get_status"));
  EXPECT_EQ(consecutive_failures(DeviceSlot::Dish), 0u);
  EXPECT_EQ(dish_->connection_count(), 1u);
  EXPECT_TRUE(dish_request_json("get_device_info"));
  EXPECT_EQ(dish_->connection_count(), 2u);  // the replacement connected anew
}

TEST_F(DeviceClient, HangingTerminalFailsAfterTheRequestTimeout) {
  ASSERT_TRUE(dish_->set_fixture(R"({"commands":{"get_status":{"hang":true}}})"));
  set_connect_timeout_secs(1);
  set_request_timeout_secs(1);
  reset_all_device_channels();
  const auto start = std::chrono::steady_clock::now();
  auto answer = dish_request_json("get_status");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(answer);
  // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(answer.error().text().rfind("gRPC error: DeadlineExceeded", 0), 0u) << answer.error().text();
  // The lower bound shows that the call waited for its 1 s deadline instead of failing early, with
  // 100 ms of slack for timing; the upper bound leaves room for a slow machine.
  EXPECT_GE(elapsed, std::chrono::milliseconds(900));
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST_F(DeviceClient, RefusedPortNamesTheConnectFailure) {
  ASSERT_TRUE(router_->set_refusing(true));
  auto answer = router_request_json("get_status");
  ASSERT_FALSE(answer);
  const std::string text = answer.error().text();
  EXPECT_EQ(text.rfind("gRPC error: Unavailable", 0), 0u) << text;
  // The system's own reason has to survive in the text, not just the gRPC status, so that a
  // refused port can be told from other kinds of unavailability.
  EXPECT_NE(text.find("Connection refused"), std::string::npos) << text;
  EXPECT_NE(text.find(" -> "), std::string::npos) << text;
  ASSERT_TRUE(router_->set_refusing(false));
  // Makes the next request connect afresh instead of depending on the channel that was refused.
  reset_all_device_channels();
  EXPECT_TRUE(router_request_json("get_status"));
}

// The name is looked up in the schema before anything is sent, so a wrong one costs no connection
// and does not count as a failure of the device.
TEST_F(DeviceClient, UnknownCommandOpensNoConnection) {
  auto answer = dish_request_json("get_everything");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), "Descriptor not found: Command field 'get_everything' not found in Request");
  EXPECT_EQ(dish_->connection_count(), 0u);
  EXPECT_EQ(consecutive_failures(DeviceSlot::Dish), 0u);
}

TEST_F(DeviceClient, ToggleModeStatusOnlyOnTheRouter) {
  auto dish = dish_request_json("toggle_mode_status");
  ASSERT_FALSE(dish);
  EXPECT_EQ(dish.error().text(), "Descriptor not found: Command field 'toggle_mode_status' not found in Request");
  auto router = router_request_json("toggle_mode_status");
  ASSERT_TRUE(router) << router.error().text();
  // The text is compared as a whole, so the order of the keys and the quotes around the id matter
  // too.
  EXPECT_EQ(*router, R"({"id":"0","apiVersion":"26","toggleModeStatus":{}})");
}

TEST_F(DeviceClient, UndecodableAnswerAndUnknownMethodStatus) {
  ASSERT_TRUE(dish_->set_fixture(R"({"commands":{"get_status":{"garbage":true}}})"));
  auto garbage = dish_request_json("get_status");
  ASSERT_FALSE(garbage);
  // Here the answer arrived but could not be decoded, which is reported under another prefix than
  // a status sent by the device.
  EXPECT_EQ(garbage.error().text().rfind("Protobuf error: ", 0), 0u) << garbage.error().text();
  auto unimplemented = dish_request_json("get_ping");  // not in the fixture: the device does not implement it
  ASSERT_FALSE(unimplemented);
  EXPECT_EQ(unimplemented.error().text(), "gRPC error: Unimplemented: Unimplemented");
}

// Shows that an override alone does not move an open channel: the second request still goes to the
// first fake, and only the one after the reset reaches the other, taking its count from 0 to 1.
TEST_F(DeviceClient, ResetPicksUpANewAddress) {
  ASSERT_TRUE(dish_request_json("get_status"));
  auto other = FakeTerminal::start({fixture_path("dish.json"), fake_terminal::Schema::Dish});
  ASSERT_TRUE(other);
  set_dish_address_override("http://" + (*other)->address());
  ASSERT_TRUE(dish_request_json("get_status"));
  EXPECT_EQ((*other)->request_count(), 0u);  // still the cached channel
  reset_device_channel(DeviceSlot::Dish);
  ASSERT_TRUE(dish_request_json("get_status"));
  EXPECT_EQ((*other)->request_count(), 1u);
}

TEST_F(DeviceClient, RouterPingCarriesTheAddress) {
  auto answer = router_ping_host_json("192.168.1.10");
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(Json::parse(*answer)["pingHost"]["result"]["latencyMs"], 12.5);
  EXPECT_EQ(router_->request_count("ping_host"), 1u);
}

TEST_F(DeviceClient, QuitCancelsCallsOnTheWireAndRefusesLaterOnes) {
  ASSERT_TRUE(dish_->set_fixture(R"({"commands":{"get_status":{"hang":true},
                                                 "get_device_info":{"answer":{"getDeviceInfo":{}}}}})"));
  ASSERT_TRUE(router_->set_fixture(R"({"commands":{"get_status":{"hang":true}}})"));
  // Far longer than the 10 s waited for below, so a call that ends in time was ended by the cancel
  // and not by its deadline.
  set_request_timeout_secs(30);
  reset_all_device_channels();
  // The calls block until they are answered or cancelled, so each needs a thread of its own.
  auto dish = std::async(std::launch::async, [] { return dish_request_json("get_status"); });
  auto router = std::async(std::launch::async, [] { return router_request_json("get_status"); });
  // Both requests must have reached the fakes before the cancel; a call that had not started yet
  // would be refused like the later one, and nothing on the wire would be tested.
  ASSERT_TRUE(dish_->wait_for_requests("get_status", 1, std::chrono::seconds(5)));
  ASSERT_TRUE(router_->wait_for_requests("get_status", 1, std::chrono::seconds(5)));
  ASSERT_EQ(dish_->request_count("get_status"), 1u);
  ASSERT_EQ(router_->request_count("get_status"), 1u);

  cancel_all_device_requests();
  const std::string closing = "request cancelled: the program is closing";
  for (auto* call : {&dish, &router}) {
    ASSERT_EQ(call->wait_for(std::chrono::seconds(10)), std::future_status::ready);  // not the 30 s deadline
    const DeviceAnswer answer = call->get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text(), closing);
  }
  // The refusal has the same text as a cancelled call, and the count of 0 below shows that the
  // request never reached the device.
  const DeviceAnswer later = dish_request_json("get_device_info");
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().text(), closing);
  EXPECT_EQ(dish_->request_count("get_device_info"), 0u);
  EXPECT_EQ(consecutive_failures(DeviceSlot::Dish), 0u);  // a cancel says nothing about the device

  reopen_device_requests();
  EXPECT_TRUE(dish_request_json("get_device_info"));
  // SetUp does not set the timeouts, so the 30 s would carry over into later tests.
  set_request_timeout_secs(kDefaultRequestTimeoutSecs);
}

// A port on 127.0.0.1 that takes each connection and closes it at once, counting them: a
// terminal that is there but never answers, as in the collector's probe mode.
class ClosingListener {
 public:
  // Binding to port 0 lets the system choose a free port, which getsockname then reads back. The
  // socket is listening before the thread starts, so a connection made early waits in the queue.
  ClosingListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 16);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The 50 ms limit lets the loop notice the stop flag when nobody connects, so the
        // destructor waits only briefly.
        if (poll(&p, 1, 50) <= 0) continue;
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        // Counted before closing, so a client that has seen its connection close is already in the
        // count.
        ++accepted_;
        close(c);
      }
    });
  }
  ~ClosingListener() {
    stop_ = true;
    // The thread has to end before the socket is closed, as it still polls that descriptor.
    thread_.join();
    close(fd_);
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int accepted() const { return accepted_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// At most one connection per probe is allowed. A channel that reconnected by itself every second
// would add about two in each 2.5 s pause and exceed the limit of 2. The lower bound shows that
// the probes do reach the port.
TEST_F(DeviceClient, UnansweringTerminalIsConnectedOnlyWhenProbed) {
  ClosingListener terminal;
  set_dish_address_override(terminal.address());
  set_connect_timeout_secs(1);
  reset_all_device_channels();
  // Two failures stay below the three in a row that replace a channel, so the same one is watched
  // throughout.
  constexpr int kProbes = 2;
  for (int i = 0; i < kProbes; ++i) {
    EXPECT_FALSE(dish_request_json("get_status"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // the channel alone between probes
  }
  EXPECT_GE(terminal.accepted(), 1);
  EXPECT_LE(terminal.accepted(), kProbes);
  set_connect_timeout_secs(kDefaultConnectTimeoutSecs);
}

}  // namespace
}  // namespace palox::starlink
