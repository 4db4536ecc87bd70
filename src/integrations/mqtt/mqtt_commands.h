#pragma once
// The MQTT connection of this process: its settings file, its bridge, the broker given for one
// run, and the commands the Settings panel calls (get_mqtt_settings, set_mqtt_settings,
// set_mqtt_password).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "integrations/mqtt/mqtt_bridge.h"
#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"

namespace palox::mqtt {

struct MqttServiceDeps {
  std::filesystem::path settings_file;
  std::function<std::optional<std::string>()> read_password;
  std::function<utils::Status(const std::optional<std::string>&)> write_password;  // none: delete
  // Called whenever MQTT is on: the terminal must be polled although no page may be open.
  std::function<void()> keep_polled;
  BridgeDeps bridge;
};

class MqttService {
 public:
  explicit MqttService(MqttServiceDeps deps);
  // `--mqtt-broker URL`: this run connects there, whatever the settings file says, until the user
  // saves settings of their own; the file is not changed. A URL that does not parse is the error,
  // and MQTT stays as the file has it.
  utils::Status use_broker_for_this_run(const std::string& url);
  nlohmann::json settings_json();
  utils::Status set_settings(const nlohmann::json& value);
  utils::Status set_password(const std::optional<std::string>& password);
  BridgeStatus status() const { return bridge_->status(); }
  void stop() { bridge_->stop(); }

 private:
  void apply();

  MqttServiceDeps deps_;
  MqttSettings stored_;
  std::optional<std::string> run_broker_;
  std::optional<bool> has_password_;  // read once from the store, then kept with each change
  std::unique_ptr<MqttBridge> bridge_;
  mutable std::mutex mutex_;
};

// The process's service, once made by install_mqtt_service; nullptr before.
MqttService* mqtt_service();
MqttService& install_mqtt_service(MqttServiceDeps deps);

void register_mqtt_commands(commands::CommandRegistry& registry, const commands::Services& services);

// This program's id on a broker: stable for the machine and the edition, not the machine id itself.
std::string client_node_for(const std::string& machine_id, const std::string& identifier);

}  // namespace palox::mqtt
