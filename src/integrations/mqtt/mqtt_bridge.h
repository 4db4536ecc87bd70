#pragma once
// The MQTT bridge: its own thread keeps one connection to the broker, publishes the discovery
// configs and the availability on every connect, and the last poll's figures at the state
// interval. Whatever the broker does (gone, silent, refusing), the collector, the store and the
// page never wait on it: the figures are read from a snapshot, and everything else happens here.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "integrations/mqtt/mqtt_client.h"
#include "integrations/mqtt/mqtt_settings.h"
#include "integrations/mqtt/reconnect_backoff.h"
#include "integrations/mqtt/terminal_figures.h"

namespace palox::mqtt {

// What the bridge is doing, as the Settings panel words it.
enum class BridgeState {
  Off,           // MQTT is off
  Invalid,       // the settings do not make a connection (detail: why)
  Connecting,    // connect sent, no answer yet
  Connected,
  Unreachable,   // no connection could be opened (detail: the system's reason)
  Silent,        // the connection opened but the broker never answered the connect
  BadLogin,      // the broker refused the user name or password
  Refused,       // the broker refused the connect for another reason (detail: its code)
  NotBroker,     // the address answered, but not as an MQTT broker does (detail: how it answered)
  Lost,          // a connection that worked ended
};
std::string_view state_name(BridgeState state);

struct BridgeStatus {
  BridgeState state = BridgeState::Off;
  std::string detail;
  std::string broker;             // the URL in use, without a password
  bool from_command_line = false;  // --mqtt-broker for this run
  std::int64_t since_ms = 0;       // when the state began
  std::int64_t retry_at_ms = 0;    // the next try, while waiting for one
  std::int64_t last_published_ms = 0;
  std::uint64_t states_published = 0;
};
nlohmann::json status_to_json(const BridgeStatus& status);

struct BridgeDeps {
  std::function<std::unique_ptr<MqttClient>()> make_client;  // default: libmosquitto
  std::function<std::optional<TerminalFigures>()> figures;   // the last poll; none while nothing polled
  std::function<std::optional<std::string>()> password;      // from the credential store, read at each connect
  std::string client_node;                                    // this program's id on the broker
  std::chrono::milliseconds connack_wait{10000};              // how long an answer to the connect may take
  BackoffTimes backoff;                                       // the waits between tries
  std::function<double()> jitter;                             // [0, 1); default: random
  std::function<void(const std::string&)> log;                // default: the program's log
};

class MqttBridge {
 public:
  explicit MqttBridge(BridgeDeps deps);
  ~MqttBridge();  // stops the thread, publishing "offline" first when connected
  MqttBridge(const MqttBridge&) = delete;
  MqttBridge& operator=(const MqttBridge&) = delete;

  // New settings take effect at once: the connection is made again with them.
  void apply(const MqttSettings& settings, bool from_command_line);
  BridgeStatus status() const;
  // For quit: says "offline" and ends the connection; waits up to `wait` for the thread.
  void stop(std::chrono::milliseconds wait = std::chrono::seconds(2));

 private:
  void run();
  std::optional<std::chrono::milliseconds> session(const MqttSettings& settings, std::uint64_t generation,
                                                   bool retrying);
  bool set_state(BridgeState state, std::string detail = {});  // true when it changed
  void report(BridgeState state, std::string detail, const std::string& line);
  bool wait_for_change(std::uint64_t generation, std::chrono::milliseconds wait);

  BridgeDeps deps_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  MqttSettings settings_;
  bool from_command_line_ = false;
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
  bool thread_done_ = false;
  BridgeStatus status_;
  MqttClient* live_client_ = nullptr;  // the session's, while one runs
  std::string last_logged_;  // the bridge thread's own
  std::thread thread_;
};

}  // namespace palox::mqtt
