#include "integrations/mqtt_hook.h"

#include <memory>

#include "app/live_figures.h"
#include "integrations/mqtt/discovery.h"
#include "integrations/mqtt/mqtt_client.h"

namespace palox::bench {
namespace {

// Takes what the bridge publishes as libmosquitto's publish does: a copy of topic and payload
// queued for the network, which here is dropped.
class SinkClient : public mqtt::MqttClient {
 public:
  void set_handlers(mqtt::ConnackHandler, mqtt::DisconnectHandler) override {}
  utils::Status connect(const mqtt::ConnectOptions&) override { return {}; }
  utils::Status publish(const std::string& topic, const std::string& payload, bool) override {
    queued_topic_ = topic;
    queued_payload_ = payload;
    return {};
  }
  void disconnect() override {}
  utils::Status loop(std::chrono::milliseconds) override { return {}; }
  void wake() override {}

 private:
  std::string queued_topic_, queued_payload_;
};

}  // namespace

std::function<void(const collector::PollSnapshot&)> make_mqtt_publisher() {
  struct Bridge {
    SinkClient client;
    mqtt::Topics topics{"homeassistant", "bench"};
    mqtt::TerminalFigures known;
  };
  auto bridge = std::make_shared<Bridge>();
  // What the bridge does at its state interval: the last poll in Home Assistant's units, its
  // state document, handed to the client.
  return [bridge](const collector::PollSnapshot& snapshot) {
    bridge->known = app::mqtt_figures_from(snapshot, bridge->known);
    if (bridge->known.terminal_id.empty()) return;
    const auto message = mqtt::state_message(bridge->topics, bridge->known);
    (void)bridge->client.publish(message.topic, message.payload, message.retain);
  };
}

}  // namespace palox::bench
