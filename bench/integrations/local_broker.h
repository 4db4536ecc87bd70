#pragma once
// A Mosquitto broker on a free loopback port, for the MQTT bridge of the integrations benchmark
// to publish to as it does to a real one; ended with the object.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

namespace palox::bench {

struct LocalBroker {
  pid_t pid = -1;
  int port = 0;
  std::filesystem::path dir;  // its configuration
  ~LocalBroker();
};

// None, with the reason in `why`, when Mosquitto is not installed or does not come to listen.
std::unique_ptr<LocalBroker> start_local_broker(std::string& why);

}  // namespace palox::bench
