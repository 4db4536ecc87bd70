// The bridge with its real MQTT client against stand-ins on 127.0.0.1 that are no good broker.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "integrations/mqtt/mqtt_bridge.h"
#include "integrations/mqtt/stand_in_broker.h"

namespace palox::mqtt {
namespace {

using testing::StandInBroker;
using namespace std::chrono_literals;

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

struct Rig {
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
  std::unique_ptr<MqttBridge> bridge;
  explicit Rig(const std::string& broker) {
    BridgeDeps deps;
    deps.client_node = "node1";
    deps.jitter = [] { return 0.0; };
    deps.log = [m = mutex, lines = lines](const std::string& line) {
      std::lock_guard lock(*m);
      lines->push_back(line);
    };
    bridge = std::make_unique<MqttBridge>(std::move(deps));
    MqttSettings settings;
    settings.enabled = true;
    settings.broker = broker;
    bridge->apply(settings, false);
  }
  std::vector<std::string> log() {
    std::lock_guard lock(*mutex);
    return *lines;
  }
};

// Accepted and dropped at once, each connection counts as a failed try: tries after 1, 2, 4, 8
// and 16 s make five connections in 20 s, however often the broker said yes.
TEST(BrokerThatDropsEachConnection, IsTriedAgainAfterTheBackOffNotAtOnce) {
  StandInBroker broker(std::string("\x20\x02\x00\x00", 4));
  Rig rig(broker.url());
  ASSERT_TRUE(eventually([&] { return !broker.connections().empty(); }, 20s));
  const auto first = broker.connections().front();
  std::this_thread::sleep_until(first + 20s);
  rig.bridge->stop();
  const auto all = broker.connections();
  const auto within = std::count_if(all.begin(), all.end(), [&](auto at) { return at < first + 20s; });
  EXPECT_LE(within, 5);
  EXPECT_GE(within, 3) << "the broker was not tried again";
  const auto log = rig.log();
  EXPECT_NE(std::find(log.begin(), log.end(), "[MQTT] Connected to " + broker.url()), log.end());
}

std::string random_bytes() {
  std::mt19937 gen(78);
  std::string bytes;
  for (int i = 0; i < 64; ++i) bytes += static_cast<char>(gen() & 0xff);
  return bytes;
}

// What answered is said: the address answered, but not as a broker does. Never "Success", nor
// a broker that could not be reached or that refused.
TEST(AddressThatIsNoBroker, IsSaidToHaveAnsweredButNotAsABrokerDoes) {
  const std::string http = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html\r\nContent-Length: 11\r\n"
                           "Connection: close\r\n\r\nBad request";
  struct Case {
    std::string name;
    std::string answer;
    bool hold = false;
    std::string how;  // in the log after the colon
  };
  const Case cases[] = {
      {"a web server", http, false, "it answered in HTTP, as a web server does"},
      {"a web server that keeps the connection", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", true,
       "it answered in HTTP, as a web server does"},
      {"random bytes", random_bytes(), false, "its answer begins with the bytes "},
      {"a packet broken off", std::string("\x30\x7f\x01\x02\x03", 5), false,
       "its answer begins with the bytes 30 7f 01 02, as no MQTT answer does"},
      {"a whole packet of another kind", std::string("\x90\x03\x00\x01\x00", 5), false,
       "its answer begins with the bytes 90 03 00 01, as no MQTT answer does"},
      {"a CONNACK with a code MQTT does not have", std::string("\x20\x02\x00\x5c", 4), false,
       "it answered with code 92, which MQTT does not have"},
      {"a CONNACK broken off", std::string("\x20\x02\x00", 3), false, "it sent what no MQTT broker sends"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandInBroker broker(c.answer, c.hold);
    Rig rig(broker.url());
    const bool said = eventually([&] { return rig.bridge->status().state == BridgeState::NotBroker; }, 20s);
    const auto status = rig.bridge->status();
    rig.bridge->stop();
    EXPECT_TRUE(said) << state_name(status.state) << ": " << status.detail;
    EXPECT_EQ(status.detail.find("Success"), std::string::npos) << status.detail;
    const std::string line =
        "[MQTT] The address " + broker.url() + " answered, but not as an MQTT broker does: " + c.how;
    const auto log = rig.log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.starts_with(line); }))
        << (log.empty() ? "" : log.front());
    for (const auto& l : log) EXPECT_EQ(l.find("Success"), std::string::npos) << l;
  }
}

}  // namespace
}  // namespace palox::mqtt
