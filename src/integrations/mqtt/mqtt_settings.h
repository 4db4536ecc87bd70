#pragma once
// The MQTT connection's settings: kept by the back end in mqtt.json in the application-data
// folder, so that a run with no page open connects too. The password is not among them: it
// lives in the credential store, among the program's own secrets.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "utils/result.h"

namespace palox::mqtt {

inline constexpr int kDefaultStateIntervalSecs = 10;

struct MqttSettings {
  bool enabled = false;
  std::string broker;  // mqtt://[USER@]HOST[:PORT] or mqtts://…
  std::string ca_file;  // with mqtts://: a CA file instead of the system's store
  std::string discovery_prefix = "homeassistant";
  int state_interval_secs = kDefaultStateIntervalSecs;  // 1..3600
  bool operator==(const MqttSettings&) const = default;
};

// The settings as the page sends them ({enabled, broker, caFile, discoveryPrefix,
// stateIntervalSecs}); every value checked, the first problem in words.
utils::Result<MqttSettings> settings_from_json(const nlohmann::json& value);
nlohmann::json settings_to_json(const MqttSettings& settings);

// Missing file: the defaults. A file that does not read is logged and gives the defaults.
MqttSettings load_settings(const std::filesystem::path& file);
utils::Status save_settings(const std::filesystem::path& file, const MqttSettings& settings);

}  // namespace palox::mqtt
