#pragma once
// A connection to an MQTT broker, behind an interface: libmosquitto on Linux, a fake in tests.
// Every call but wake() is made from the bridge's own thread; the handlers run inside `loop`.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "utils/result.h"

namespace palox::mqtt {

struct ConnectOptions {
  std::string host;
  std::uint16_t port = 1883;
  std::string client_id;
  std::string user;                     // empty: none
  std::optional<std::string> password;  // read from the credential store for each connect
  bool tls = false;
  std::string ca_file;                  // empty with TLS: the system's CA store
  std::string will_topic;               // published "offline", retained, if the connection is lost
  std::chrono::seconds keepalive{30};
};

// The broker's answer to a connect: 0 accepted, otherwise MQTT's refusal codes (4: bad user
// name or password, 5: not authorised, …).
using ConnackHandler = std::function<void(int code)>;
// The connection ended; `expected` when this side asked for it.
using DisconnectHandler = std::function<void(bool expected)>;
// The other end answered the connect with what no MQTT broker sends; `how` says it in words
// ("it answered in HTTP, as a web server does"). The loop then fails.
using ForeignHandler = std::function<void(const std::string& how)>;

class MqttClient {
 public:
  virtual ~MqttClient() = default;
  virtual void set_handlers(ConnackHandler on_connack, DisconnectHandler on_disconnect, ForeignHandler on_foreign) = 0;
  // Opens the connection and sends the connect; the broker's answer comes through the handler.
  virtual utils::Status connect(const ConnectOptions& options) = 0;
  virtual utils::Status publish(const std::string& topic, const std::string& payload, bool retain) = 0;
  // Sends a clean disconnect (the last will is not published) and closes the connection.
  virtual void disconnect() = 0;
  // Waits up to `wait` for the broker, then reads and writes what is due; an error means the
  // connection is gone. The wait is not bounded by the keep-alive: the caller wakes in time.
  virtual utils::Status loop(std::chrono::milliseconds wait) = 0;
  // Ends the wait of the loop under way, or of the next one, at once. Safe from any thread.
  virtual void wake() = 0;
};

// libmosquitto. One library initialisation per process, done on first use.
std::unique_ptr<MqttClient> make_mosquitto_client();

}  // namespace palox::mqtt
