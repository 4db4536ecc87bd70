#include "collector/status_reader.h"

#include <charconv>
#include <limits>

namespace palox::collector {

const Json* find_either(const Json& object, std::string_view camel, std::string_view snake) {
  if (!object.is_object()) return nullptr;
  if (auto it = object.find(camel); it != object.end()) return &*it;
  if (auto it = object.find(snake); it != object.end()) return &*it;
  return nullptr;
}

namespace {

// The first spelling that holds an object.
const Json* find_object_either(const Json& object, std::string_view camel, std::string_view snake) {
  if (!object.is_object()) return nullptr;
  for (auto key : {camel, snake})
    if (auto it = object.find(key); it != object.end() && it->is_object()) return &*it;
  return nullptr;
}

std::optional<double> number_in(const Json* object, std::string_view camel, std::string_view snake) {
  if (object == nullptr) return std::nullopt;
  return json_number_either_key(*object, camel, snake);
}

std::optional<std::string> text_either(const Json& object, std::string_view camel, std::string_view snake) {
  if (!object.is_object()) return std::nullopt;
  for (auto key : {camel, snake})
    if (auto it = object.find(key); it != object.end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

std::optional<std::int64_t> integer_in(const Json* object, std::string_view camel, std::string_view snake) {
  if (object == nullptr) return std::nullopt;
  for (auto key : {camel, snake}) {
    auto it = object->find(key);
    if (it == object->end() || !it->is_number()) continue;
    if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
    if (it->is_number_unsigned()) {
      const auto u = it->get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(u);
    }
    return std::nullopt;  // a fraction or out of range
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> json_number_either_key(const Json& object, std::string_view camel, std::string_view snake) {
  if (!object.is_object()) return std::nullopt;
  for (auto key : {camel, snake})
    if (auto it = object.find(key); it != object.end() && it->is_number()) return it->get<double>();
  return std::nullopt;
}

std::vector<double> json_array_to_f64_list(const Json& array) {
  std::vector<double> values;
  if (!array.is_array()) return values;
  values.reserve(array.size());
  for (const auto& element : array) values.push_back(element.is_number() ? element.get<double>() : 0.0);
  return values;
}

const Json& dish_status_object(const Json& document) {
  if (const Json* status = find_either(document, "dishGetStatus", "dish_get_status")) return *status;
  return document;
}

VozedudozSample read_dish_sample(const Json& status, std::int64_t now_ms) {
  VozedudozSample sample;
  sample.timestamp = now_ms;
  sample.download = json_number_either_key(status, "downlinkThroughputBps", "downlink_throughput_bps").value_or(0) / 1e6;
  sample.upload = json_number_either_key(status, "uplinkThroughputBps", "uplink_throughput_bps").value_or(0) / 1e6;
  sample.latency = json_number_either_key(status, "popPingLatencyMs", "pop_ping_latency_ms").value_or(0);
  sample.drop_rate = json_number_either_key(status, "popPingDropRate", "pop_ping_drop_rate").value_or(0) * 100.0;
  sample.satellites = integer_in(find_object_either(status, "gpsStats", "gps_stats"), "gpsSats", "gps_sats");
  if (auto fraction = number_in(find_object_either(status, "obstructionStats", "obstruction_stats"),
                                "fractionObstructed", "fraction_obstructed"))
    sample.obstruction = *fraction * 100.0;
  return sample;
}

std::string dish_state_text(const Json& status) {
  std::optional<std::string> update_state;
  if (find_either(status, "softwareUpdateState", "software_update_state") != nullptr) {
    update_state = text_either(status, "softwareUpdateState", "software_update_state");
  } else if (const Json* stats = find_object_either(status, "softwareUpdateStats", "software_update_stats")) {
    update_state = text_either(*stats, "softwareUpdateState", "software_update_state");
  }
  if (update_state == "REBOOTING") return "REBOOTING";
  if (auto code = text_either(status, "disablementCode", "disablement_code"); code && *code != "OKAY")
    return "DISABLED";
  if (const Json* obstruction = find_object_either(status, "obstructionStats", "obstruction_stats")) {
    if (const Json* now = find_either(*obstruction, "currentlyObstructed", "currently_obstructed");
        now != nullptr && now->is_boolean() && now->get<bool>())
      return "OBSTRUCTED";
  }
  return "ONLINE";
}

DeviceInfo read_device_info(const Json& status) {
  DeviceInfo info;
  const Json* device = find_object_either(status, "deviceInfo", "device_info");
  if (device == nullptr) return info;
  if (auto it = device->find("id"); it != device->end() && it->is_string() && !it->get<std::string>().empty())
    info.id = it->get<std::string>();
  info.software_version = text_either(*device, "softwareVersion", "software_version");
  return info;
}

RouterMetricRow read_router_metrics(const Json& document, std::int64_t now_ms) {
  const Json* found = find_either(document, "wifiGetStatus", "wifi_get_status");
  const Json& s = found != nullptr ? *found : document;
  RouterMetricRow row;
  row.timestamp = now_ms;
  row.dish_latency = json_number_either_key(s, "dishPingLatencyMs", "dish_ping_latency_ms");
  row.pop_latency = json_number_either_key(s, "popPingLatencyMs", "pop_ping_latency_ms");
  row.pop_ipv6_latency = json_number_either_key(s, "popIpv6PingLatencyMs", "pop_ipv6_ping_latency_ms");
  row.internet_latency = json_number_either_key(s, "pingLatencyMs", "ping_latency_ms");
  row.dish_drop = json_number_either_key(s, "dishPingDropRate", "dish_ping_drop_rate");
  row.pop_drop = json_number_either_key(s, "popPingDropRate", "pop_ping_drop_rate");
  row.pop_ipv6_drop = json_number_either_key(s, "popIpv6PingDropRate", "pop_ipv6_ping_drop_rate");
  row.internet_drop = json_number_either_key(s, "pingDropRate", "ping_drop_rate");
  return row;
}

std::optional<std::uint64_t> read_ring_counter(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    const auto v = value->get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
    return std::nullopt;
  }
  if (!value->is_string()) return std::nullopt;
  std::string_view text = value->get_ref<const std::string&>();
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t parsed = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return parsed;
}

namespace {

const Json* history_object(const Json& document) {
  return find_either(document, "dishGetHistory", "dish_get_history");
}

}  // namespace

std::optional<double> history_power(const Json& document) {
  const Json* history = history_object(document);
  if (history == nullptr) return std::nullopt;
  const Json* power = find_either(*history, "powerIn", "power_in");
  if (power == nullptr || !power->is_array() || power->empty()) return std::nullopt;
  const std::uint64_t n = power->size();
  const auto current = history->is_object() && history->contains("current")
                           ? read_ring_counter(&(*history)["current"])
                           : std::nullopt;
  const std::uint64_t c = current.value_or(n);
  const std::uint64_t index = c == 0 ? n - 1 : (c - 1) % n;
  const Json& value = (*power)[index];
  if (!value.is_number() || !(value.get<double>() > 0)) return std::nullopt;
  return value.get<double>();
}

std::vector<VozedudozSample> extract_history_series(const Json& document, std::int64_t now_ms) {
  std::vector<VozedudozSample> series;
  const Json* history = history_object(document);
  if (history == nullptr || !history->is_object()) return series;
  const Json* down_json = find_either(*history, "downlinkThroughputBps", "downlink_throughput_bps");
  if (down_json == nullptr || !down_json->is_array()) return series;
  const auto down = json_array_to_f64_list(*down_json);
  const std::size_t n = down.size();
  if (n == 0) return series;
  auto column = [&](std::string_view camel, std::string_view snake) -> std::optional<std::vector<double>> {
    const Json* values = find_either(*history, camel, snake);
    if (values == nullptr || !values->is_array() || values->size() != n) return std::nullopt;
    return json_array_to_f64_list(*values);
  };
  const auto up = column("uplinkThroughputBps", "uplink_throughput_bps");
  const auto lat = column("popPingLatencyMs", "pop_ping_latency_ms");
  const auto drop = column("popPingDropRate", "pop_ping_drop_rate");
  const auto power = column("powerIn", "power_in");
  const Json* current_json = history->contains("current") ? &(*history)["current"] : nullptr;
  const std::uint64_t c = read_ring_counter(current_json).value_or(n);
  series.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = static_cast<std::size_t>((c % n + i) % n);
    VozedudozSample s;
    s.timestamp = now_ms - static_cast<std::int64_t>(n - 1 - i) * 1000;
    s.download = down[k] / 1e6;
    if (up) s.upload = (*up)[k] / 1e6;
    if (lat) s.latency = (*lat)[k];
    if (drop) s.drop_rate = (*drop)[k] * 100.0;
    if (power) s.power = (*power)[k];
    series.push_back(std::move(s));
  }
  return series;
}

LocationFix read_location(const Json& document) {
  const Json* location = &document;
  for (auto key : {"dishGetLocation", "dish_get_location", "getLocation", "get_location"}) {
    if (document.is_object() && document.contains(key)) {
      location = &document[key];
      break;
    }
  }
  if (location->is_object() && location->contains("lla")) location = &(*location)["lla"];
  LocationFix fix;
  fix.latitude = json_number_either_key(*location, "lat", "latitude");
  fix.longitude = json_number_either_key(*location, "lon", "longitude");
  fix.altitude = json_number_either_key(*location, "alt", "altitude");
  return fix;
}

}  // namespace palox::collector
