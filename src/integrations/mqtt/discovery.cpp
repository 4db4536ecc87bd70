/*
 * Builds the MQTT messages that present a terminal to Home Assistant: retained configs that
 * declare the entities, and one state document that all of them read. Each config names the state
 * topic and a template that picks one key out of the document, so the keys written by
 * state_message must match the objects used in discovery_configs. Both take their alerts from
 * alert_names and pass ids through node_id, which keeps topics, ids and keys in step. Nothing is
 * sent here; the functions only return topics and payloads.
 */
#include "integrations/mqtt/discovery.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

namespace palox::mqtt {
namespace {

using Json = nlohmann::ordered_json;

// One row makes one sensor config, and a null pointer leaves its key out of that config. A new row
// also needs a line in state_message under the same object name, or its template finds nothing.
struct SensorSpec {
  const char* object;  // the entity's id within the device and its key in the state document
  const char* name;
  const char* device_class;  // nullptr: none
  const char* unit;
  const char* state_class;
  const char* icon;
};

// Units as Home Assistant expects them for each device class.
constexpr SensorSpec kSensors[] = {
    {"pop_latency", "PoP latency", "duration", "ms", "measurement", "mdi:timer-outline"},
    {"download", "Download", "data_rate", "Mbit/s", "measurement", "mdi:download"},
    {"upload", "Upload", "data_rate", "Mbit/s", "measurement", "mdi:upload"},
    {"power", "Power draw", "power", "W", "measurement", nullptr},
    {"obstruction", "Obstruction", nullptr, "%", "measurement", "mdi:weather-cloudy-alert"},
    {"ping_drop", "Ping drop", nullptr, "%", "measurement", "mdi:lan-disconnect"},
    {"uptime", "Uptime", "duration", "s", "measurement", nullptr},
    {"gps_satellites", "GPS satellites", nullptr, nullptr, "measurement", "mdi:satellite-variant"},
    {"state", "State", nullptr, nullptr, nullptr, "mdi:satellite-uplink"},
};

// is_heating becomes "Alert: Is heating". Only a first letter from a to z is raised, independent
// of the locale.
std::string alert_label(const std::string& name) {
  std::string out = name;
  std::replace(out.begin(), out.end(), '_', ' ');
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return "Alert: " + out;
}

// The same identifiers go into each config of a terminal, and by them Home Assistant gathers the
// entities under one device.
Json device_of(const TerminalFigures& f) {
  Json device;
  device["identifiers"] = Json::array({"palox_" + node_id(f.terminal_id)});
  // A name given to the terminal wins; otherwise the id serves, with the model in brackets when it
  // is known.
  if (!f.name.empty()) device["name"] = f.name;
  else device["name"] = f.model.empty() ? "Terminal " + f.terminal_id : "Terminal " + f.terminal_id + " (" + f.model + ")";
  if (!f.model.empty()) device["model"] = f.model;
  if (!f.software_version.empty()) device["sw_version"] = f.software_version;
  return device;
}

// Holds what sensors and binary sensors share. For terminal ut01 and object download the unique_id
// is palox_ut01_download; Home Assistant recognizes an entity by it, so a changed scheme would
// make new entities beside the old ones.
Json base_config(const Topics& t, const TerminalFigures& f, const std::string& object, const std::string& name) {
  Json c;
  c["name"] = name;
  c["unique_id"] = "palox_" + node_id(f.terminal_id) + "_" + object;
  c["object_id"] = "palox_" + node_id(f.terminal_id) + "_" + object;
  c["state_topic"] = state_topic(t, f);
  c["availability_topic"] = availability_topic(t);
  // These two words must be exactly what is published on the availability topic, or the entities
  // never change between available and unavailable.
  c["payload_available"] = "online";
  c["payload_not_available"] = "offline";
  c["device"] = device_of(f);
  return c;
}

// With the default prefix this gives, for example, homeassistant/sensor/ut01/download/config.
std::string config_topic(const Topics& t, const char* component, const TerminalFigures& f, const std::string& object) {
  return t.discovery_prefix + "/" + component + "/" + node_id(f.terminal_id) + "/" + object + "/config";
}

// Three decimals: no unit here needs more, and the sums of the conversions leave binary noise.
Json number_or_null(const std::optional<double>& v) {
  // JSON can write neither NaN nor infinity, so they are treated like an absent figure.
  if (!v || !std::isfinite(*v)) return Json(nullptr);
  // 12.34567 becomes 12346 after scaling and rounding, then 12.346.
  return Json(std::round(*v * 1000.0) / 1000.0);
}

// Known alerts come first, then those only this terminal named, without repeats. Configs and state
// document both use this list, so each alert entity finds its key.
std::vector<std::string> alert_names(const TerminalFigures& f) {
  std::vector<std::string> names = known_alert_names();
  for (const auto& [name, active] : f.alerts)
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  return names;
}

bool safe_level_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

// Built at the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<std::string>& known_alert_names() {
  static const std::vector<std::string> names = {
      "motors_stuck", "thermal_shutdown", "thermal_throttle", "unexpected_location", "mast_not_near_vertical",
      "power_supply_thermal_throttle", "dbf_telem_stale", "low_motor_current", "lower_signal_than_predicted",
      "dish_water_detected", "router_water_detected", "no_ethernet_link", "slow_ethernet_speeds",
      "slow_ethernet_speeds_100", "roaming", "install_pending", "is_heating", "is_power_save_idle",
      "obstruction_map_reset", "upsu_router_port_slow"};
  return names;
}

// Replaces each byte outside the allowed set: "ut 01/ab" becomes ut_01_ab. A slash left in would
// add a topic level, and + or # are not allowed in a topic one publishes to.
std::string node_id(const std::string& terminal_id) {
  std::string out;
  for (char c : terminal_id) out += safe_level_char(c) ? c : '_';
  return out.empty() ? "unknown" : out;
}

// Judges the prefix and changes nothing: nullopt means it can be used, while /ha is refused, not
// trimmed.
std::optional<std::string> discovery_prefix_problem(const std::string& prefix) {
  if (prefix.empty()) return "The discovery prefix is empty";
  if (prefix.size() > 100) return "The discovery prefix is longer than 100 characters";
  // front and back need at least one character, which the first check ensures.
  if (prefix.front() == '/' || prefix.back() == '/') return "The discovery prefix must not start or end with /";
  for (char c : prefix)
    if (!safe_level_char(c) && c != '/') return "The discovery prefix may hold only letters, digits, _, - and /";
  if (prefix.find("//") != std::string::npos) return "The discovery prefix has an empty level (//)";
  return std::nullopt;
}

std::string availability_topic(const Topics& t) { return "palox/" + t.client_node + "/availability"; }

std::string state_topic(const Topics& t, const TerminalFigures& f) {
  return "palox/" + t.client_node + "/" + node_id(f.terminal_id) + "/state";
}

// With no alerts beyond the known ones this gives 9 sensors, the connected entity and 20 alerts,
// 30 messages in all.
std::vector<Message> discovery_configs(const Topics& t, const TerminalFigures& f) {
  std::vector<Message> out;
  // Without this, node_id would turn the empty id into "unknown" and retained configs would be
  // made for a device of that name.
  if (f.terminal_id.empty()) return out;
  for (const auto& s : kSensors) {
    Json c = base_config(t, f, s.object, s.name);
    c["value_template"] = std::string("{{ value_json.") + s.object + " }}";
    if (s.device_class) c["device_class"] = s.device_class;
    if (s.unit) c["unit_of_measurement"] = s.unit;
    if (s.state_class) c["state_class"] = s.state_class;
    if (s.icon) c["icon"] = s.icon;
    // The retain flag keeps its default, true, so a Home Assistant that starts later still
    // receives the config from the broker.
    out.push_back({config_topic(t, "sensor", f, s.object), c.dump()});
  }
  // Stands outside the table because it is a binary sensor, with its own component in the topic
  // and ON/OFF payloads.
  Json connected = base_config(t, f, "connected", "Connected");
  connected["value_template"] = "{{ value_json.connected }}";
  connected["device_class"] = "connectivity";
  connected["payload_on"] = "ON";
  connected["payload_off"] = "OFF";
  out.push_back({config_topic(t, "binary_sensor", f, "connected"), connected.dump()});
  for (const auto& name : alert_names(f)) {
    // state_message passes the alert name through the same function for its key, so the template
    // below reads the right one.
    const std::string object = "alert_" + node_id(name);
    Json c = base_config(t, f, object, alert_label(name));
    c["value_template"] = "{{ value_json.alerts." + node_id(name) + " }}";
    c["device_class"] = "problem";
    c["entity_category"] = "diagnostic";
    c["payload_on"] = "ON";
    c["payload_off"] = "OFF";
    out.push_back({config_topic(t, "binary_sensor", f, object), c.dump()});
  }
  return out;
}

// Writes the same figure keys every time, with null for what is unknown, so the templates always
// find their key.
Message state_message(const Topics& t, const TerminalFigures& f) {
  Json s;
  s["connected"] = f.connected ? "ON" : "OFF";
  // A terminal that is gone shows as such: its figures unknown, not the last numbers.
  const bool live = f.connected;
  s["pop_latency"] = live ? number_or_null(f.latency_ms) : Json(nullptr);
  s["download"] = live ? number_or_null(f.download_mbps) : Json(nullptr);
  s["upload"] = live ? number_or_null(f.upload_mbps) : Json(nullptr);
  s["power"] = live ? number_or_null(f.power_w) : Json(nullptr);
  s["obstruction"] = live ? number_or_null(f.obstruction_percent) : Json(nullptr);
  s["ping_drop"] = live ? number_or_null(f.drop_percent) : Json(nullptr);
  s["uptime"] = live ? number_or_null(f.uptime_s) : Json(nullptr);
  // Tests the optional before reading it; a count needs no rounding and goes in as it is.
  s["gps_satellites"] = live && f.gps_satellites ? Json(*f.gps_satellites) : Json(nullptr);
  s["state"] = live && f.state ? Json(*f.state) : Json(nullptr);
  Json alerts = Json::object();
  // While connected, an alert the terminal did not mention counts as OFF. Once it is gone each
  // alert is null, since OFF would claim that all is well.
  for (const auto& name : alert_names(f)) {
    const auto it = std::find_if(f.alerts.begin(), f.alerts.end(), [&](const auto& a) { return a.first == name; });
    alerts[node_id(name)] = !live ? Json(nullptr) : Json(it != f.alerts.end() && it->second ? "ON" : "OFF");
  }
  s["alerts"] = alerts;
  return {state_topic(t, f), s.dump(), true};
}

}  // namespace palox::mqtt
