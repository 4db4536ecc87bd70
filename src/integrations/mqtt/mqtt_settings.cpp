/*
 * Turns MQTT settings from JSON into a checked struct and back, and reads and writes them as a
 * file. The file passes through the same checks as JSON handed straight to settings_from_json, so
 * a hand-edited file cannot bring in a value that function refuses. Loading answers a problem with
 * the defaults, in which MQTT is off, while saving returns its error to the caller.
 */
#include "integrations/mqtt/mqtt_settings.h"

#include <system_error>

#include "integrations/mqtt/broker_url.h"
#include "integrations/mqtt/discovery.h"
#include "utils/atomic_write.h"
#include "utils/log.h"
#include "utils/read_file.h"

namespace palox::mqtt {

// A key that is absent keeps its default, and so does null, except for enabled, where null is
// refused as not a boolean. The first failed check returns, so a caller gets no half-filled
// settings.
utils::Result<MqttSettings> settings_from_json(const nlohmann::json& v) {
  if (!v.is_object()) return std::unexpected(std::string("The MQTT settings are not an object"));
  MqttSettings s;
  if (auto it = v.find("enabled"); it != v.end()) {
    if (!it->is_boolean()) return std::unexpected(std::string("enabled must be true or false"));
    s.enabled = it->get<bool>();
  }
  if (auto it = v.find("broker"); it != v.end() && !it->is_null()) {
    if (!it->is_string()) return std::unexpected(std::string("broker must be a text"));
    s.broker = it->get<std::string>();
  }
  if (auto it = v.find("caFile"); it != v.end() && !it->is_null()) {
    if (!it->is_string()) return std::unexpected(std::string("caFile must be a text"));
    s.ca_file = it->get<std::string>();
  }
  if (auto it = v.find("discoveryPrefix"); it != v.end() && !it->is_null()) {
    if (!it->is_string()) return std::unexpected(std::string("discoveryPrefix must be a text"));
    s.discovery_prefix = it->get<std::string>();
  }
  if (auto it = v.find("stateIntervalSecs"); it != v.end() && !it->is_null()) {
    // A number written as 10.0 is refused too, because the parser stores it as floating point.
    if (!it->is_number_integer()) return std::unexpected(std::string("stateIntervalSecs must be a whole number"));
    // Read as 64 bits so that the range check comes before the narrowing: 4294967306 cut to 32
    // bits would pass as 10.
    const auto n = it->get<std::int64_t>();
    if (n < 1 || n > 3600) return std::unexpected(std::string("The state interval must be from 1 to 3600 seconds"));
    s.state_interval_secs = static_cast<int>(n);
  }
  // The address is checked even while MQTT is off. An empty one is accepted only in that state.
  if (!s.broker.empty()) {
    if (auto url = parse_broker_url(s.broker); !url) return std::unexpected(url.error());
  } else if (s.enabled) {
    return std::unexpected(std::string("MQTT is on but no broker address is given"));
  }
  if (auto problem = discovery_prefix_problem(s.discovery_prefix)) return std::unexpected(*problem);
  if (!s.ca_file.empty() && !std::filesystem::path(s.ca_file).is_absolute())
    return std::unexpected(std::string("The CA file must be given with its full path"));
  return s;
}

nlohmann::json settings_to_json(const MqttSettings& s) {
  return {{"enabled", s.enabled},
          {"broker", s.broker},
          {"caFile", s.ca_file},
          {"discoveryPrefix", s.discovery_prefix},
          {"stateIntervalSecs", s.state_interval_secs}};
}

MqttSettings load_settings(const std::filesystem::path& file) {
  std::error_code ec;
  // With an error code passed in, a failed existence check does not throw: it gives false and so
  // the defaults, without a log line.
  if (!std::filesystem::exists(file, ec)) return {};
  auto text = utils::read_own_file(file);
  if (!text) {
    utils::log_line("[MQTT] The settings file " + file.string() + " does not read (" + text.error() + "); MQTT stays off");
    return {};
  }
  // The last argument turns exceptions off. Malformed text gives a discarded value, which is not
  // an object, so settings_from_json refuses it and it is logged below.
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  auto settings = settings_from_json(json);
  if (!settings) {
    utils::log_line("[MQTT] The settings file " + file.string() + " is not usable (" + settings.error() + "); MQTT stays off");
    return {};
  }
  return *settings;
}

utils::Status save_settings(const std::filesystem::path& file, const MqttSettings& settings) {
  std::error_code ec;
  // The first save may come before the folder exists; a folder already there is not an error.
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected("The folder " + file.parent_path().string() + " cannot be made: " + ec.message());
  const std::string text = settings_to_json(settings).dump(2) + "\n";
  return utils::write_file_atomic(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace palox::mqtt
